#include "transport/addressmoves.h"

#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/qzmessage.h"
#include "platform/text.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"
#include "transport/tcpipaddress.h"

namespace velloq {
namespace {

const char* const logSource = "AddressMoves";
const std::string inUsePrefix = "that name is in use at ";

// Names are many only while a stranger makes them up: the dates of a few
// thousand people are kept, and the table starts again beyond that.
constexpr std::size_t maxDatedNames = 4096;
// The messages of one person within one second that are told apart.
constexpr std::size_t maxTakenAtOneDate = 64;

} // namespace

AddressMoves::AddressMoves(QZnode& node) : node_(node) {}

AddressMoves::~AddressMoves()
{
    close();
}

std::string AddressMoves::recordedAddress(const std::string& name) const
{
    if (!node_.destinations)
        return {};
    const auto record = node_.destinations->get(name).objectAs<QZdestination>();
    return record && record->TCPIPdest ? record->TCPIPdest->ipAddr : std::string();
}

AddressMoves::Verdict AddressMoves::judge(const std::string& name, const std::string& address,
                                          Evidence evidence) const
{
    const std::string recorded = recordedAddress(name);
    if (recorded.empty() || recorded == address)
        return Verdict::notAMove;
    // The own entry is the node's to keep.
    if (text::equalsIgnoringCase(name, node_.myname))
        return Verdict::never;
    switch (evidence) {
    case Evidence::datagram:
        return Verdict::never;
    case Evidence::pingReply:
    case Evidence::plainMessage:
        return node_.useEncryption ? Verdict::never : Verdict::checkFirst;
    case Evidence::encipheredMessage:
        return Verdict::checkFirst;
    }
    return Verdict::never;
}

void AddressMoves::checkRecordedAddress(const std::string& name, CheckDone done)
{
    const std::string key = text::fold(name);
    const std::string recorded = recordedAddress(name);
    const std::int64_t now = Clock::current().milliseconds();
    if (const auto answer = answers_.find(key); answer != answers_.end()) {
        // Kept while the person has not gone off-line there meanwhile (a "bye", a failed send).
        if (now - answer->second.at < answerKeptMilliseconds && answer->second.address == recorded
            && node_.destinations->isAvailable(name)) {
            done(recorded);
            return;
        }
        answers_.erase(answer);
    }
    if (const auto under = checks_.find(key); under != checks_.end()) {
        if (under->second.waiting.size() >= maxWaitingClaims)
            done(recorded);
        else
            under->second.waiting.push_back(std::move(done));
        return;
    }
    if (checks_.size() >= maxChecks || recorded.empty()) {
        done(recorded);
        return;
    }
    Check& check = checks_[key];
    check.name = name;
    check.address = recorded;
    check.waiting.push_back(std::move(done));
    QZstuff::QZNlog(5, logSource, "\"" + name + "\" speaks from a new address; asking " + recorded + " first");
    const auto ping = std::make_shared<QZmessage>("ping", node_, "");
    check.ping = QZsendConn::make(ping, std::make_shared<TCPIPaddress>(recorded, node_.port, node_.localAddress),
                                  "any", node_, nullptr);
    // Its events come later, from the event loop.
    check.ping->whenEnded = [this, key](const QZsendConn& ended) { checkEnded(key, ended.answeredName); };
    check.deadline = std::make_unique<Timer>([this, key] {
        if (const auto under = checks_.find(key); under != checks_.end() && under->second.ping)
            under->second.ping->abort();
        checkEnded(key, {});
    });
    check.deadline->setPeriod(checkMilliseconds);
    check.deadline->setMode(Timer::Single);
}

void AddressMoves::checkEnded(const std::string& key, const std::string& answeredName)
{
    const auto under = checks_.find(key);
    if (under == checks_.end())
        return;
    Check check = std::move(under->second);
    checks_.erase(under);
    if (check.ping)
        check.ping->whenEnded = nullptr;
    const bool answers = text::equalsIgnoringCase(answeredName, check.name);
    if (answers)
        answers_[key] = Answer{check.address, Clock::current().milliseconds()};
    QZstuff::QZNlog(5, logSource,
                    check.address + (answers ? " still answers as \"" : " no longer answers as \"") + check.name
                        + "\"");
    for (const CheckDone& done : check.waiting)
        done(answers ? check.address : std::string());
}

bool AddressMoves::isNewest(const std::string& name, double date, const std::string& what) const
{
    const auto newest = newest_.find(text::fold(name));
    return newest == newest_.end() || date > newest->second.date
           || (date == newest->second.date && !newest->second.taken.contains(what));
}

void AddressMoves::noteTaken(const std::string& name, double date, const std::string& what)
{
    if (newest_.size() >= maxDatedNames && !newest_.contains(text::fold(name)))
        newest_.clear();
    Newest& newest = newest_[text::fold(name)];
    if (date < newest.date)
        return;
    if (date > newest.date || newest.taken.size() >= maxTakenAtOneDate) {
        newest.date = date;
        newest.taken.clear();
    }
    newest.taken.insert(what);
}

std::string AddressMoves::inUseRefusal(const std::string& address)
{
    return inUsePrefix + address;
}

std::string AddressMoves::inUseAddress(const std::string& refusal)
{
    return refusal.starts_with(inUsePrefix) ? refusal.substr(inUsePrefix.size()) : std::string();
}

void AddressMoves::close()
{
    while (!checks_.empty()) {
        Check check = std::move(checks_.begin()->second);
        checks_.erase(checks_.begin());
        // The node goes: nobody moves on its way out.
        if (check.ping) {
            check.ping->whenEnded = nullptr;
            check.ping->abort();
        }
        for (const CheckDone& done : check.waiting)
            done(check.address);
    }
}

} // namespace velloq
