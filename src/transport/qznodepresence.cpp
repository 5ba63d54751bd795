// Whether a person the node was told had left is really gone: a ping to the
// address on record decides.
#include "transport/qznode.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"
#include "transport/qzpingconn.h"
#include "transport/tcpipaddress.h"

namespace velloq {
namespace {

const char* const logSource = "QZnode";

} // namespace

void QZnode::checkPresence(const std::string& name)
{
    if (!destList || text::equalsIgnoringCase(name, myname()) || isCheckingPresence(name))
        return;
    const auto record = destList->get(name).objectAs<QZdestination>();
    if (!record || !record->isAvailable())
        return;
    const std::string ip = record->TCPIPdest->ipAddr;
    presenceChecks[text::fold(name)] = ip;
    const auto address = std::make_shared<TCPIPaddress>(ip, port(), localAddress());
    const QZpingConnRef conn = QZpingConn::make(address, *this);
    QZstuff::QZNlog(log(), 6, conn->logLabel() + " " + logSource, "checking whether " + name + " is still at " + ip);
    // Its events come later, from the event loop: it knows whom it checks
    // before it can end. A connection that could not even start has ended.
    conn->setWhenEnded([this, name](const presenceProof::PingAnswer& answer) { presenceCheckEnded(name, answer); });
    if (!conn->live())
        presenceCheckEnded(name, {});
}

bool QZnode::isCheckingPresence(const std::string& name) const
{
    return presenceChecks.contains(text::fold(name));
}

void QZnode::presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer)
{
    const auto check = presenceChecks.find(text::fold(name));
    if (check == presenceChecks.end())
        return;
    const std::string pinged = check->second;
    presenceChecks.erase(check);
    if (!answer.leaving && text::equalsIgnoringCase(answer.name, name)
        && (answer.proven || !addressMoves.needsProof(name))) {
        QZstuff::QZNlog(log(), 6, logSource, name + " is still at " + pinged);
        // What was held for the person during the check goes now, not at
        // the next scan.
        if (destList)
            destList->refreshStatusClients(name);
        return;
    }
    if (!destList)
        return;
    // The person may have moved meanwhile: news of the new address stands.
    const auto record = destList->get(name).objectAs<QZdestination>();
    if (!record || !record->TCPIPdest || record->TCPIPdest->ipAddr != pinged)
        return;
    QZstuff::QZNlog(log(), 5, logSource,
                    name + (answer.leaving ? " is leaving " : " did not answer at ") + pinged + " and is off-line");
    destList->setUnavailable(name);
}

} // namespace velloq
