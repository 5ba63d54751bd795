#include "destinations/qzdestination.h"

#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "messages/namecheck.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velloq {
namespace {

// A record text has 14 fields; any after them are ignored.
constexpr std::size_t fieldCount = 14;

// The pieces between TABs, up to the 14th; the piece after the last TAB
// counts only when it is not empty. The split stops at the 14th field, so
// that a text of nothing but TABs costs no more than its own size.
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = text.find('\t'); tab != std::string::npos && fields.size() < fieldCount;
         tab = text.find('\t', start)) {
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    if (fields.size() < fieldCount && start < text.size())
        fields.push_back(text.substr(start));
    return fields;
}

// The data field's pairs; nullptr, with the reason in why, when it holds
// more than maxDataPairs. The record keeps a few (the server mark, the
// hidden mark, the change stamp); each pair in memory costs many times the
// few bytes it takes in the text. The pairs are counted before they are
// split.
DictionaryRef readDataField(const std::string& field, std::string& why)
{
    constexpr std::size_t most = QZdestination::maxDataPairs;
    if (static_cast<std::size_t>(std::count(field.begin(), field.end(), '|')) >= most) {
        why = "the data field " + nameCheck::quoted(field) + " holds more than " + std::to_string(most) + " pairs";
        return nullptr;
    }
    return stringUtilities::splitToDictionary(field, "=", "|");
}

std::uint8_t colourComponent(const std::string& text)
{
    const double value = text::leadingNumber(text);
    if (!(value > 0))
        return 0;
    return static_cast<std::uint8_t>(std::min(std::trunc(value), 255.0));
}

std::string withoutTabs(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            result += "    ";
        else
            result += c;
    }
    return result;
}

// Why the fields of a record text may not be stored, or empty. The text may
// come from another node's name list, so every plain field, and every data
// pair, is held to what a peer may announce; only the comments, which the
// text escapes, may hold anything.
std::string whyFieldsAreRefused(const std::vector<std::string>& fields, const DictionaryRef& data)
{
    std::string why = nameCheck::whyPeerNameIsRefused(fields[0]);
    const std::pair<const char*, std::size_t> plain[] = {
        {"nickname", 1}, {"address", 3}, {"platform", 7}, {"version", 8}, {"node flags", 10},
    };
    for (const auto& [what, field] : plain)
        if (why.empty())
            why = nameCheck::whyFieldIsRefused(what, fields[field]);
    for (int i = 0; data && why.empty() && i < data->count(); ++i) {
        why = nameCheck::whyFieldIsRefused("data key", data->key(i).textValue());
        if (why.empty())
            why = nameCheck::whyFieldIsRefused("data value", data->valueAt(i).textValue());
    }
    return why;
}

} // namespace

QZdestination::QZdestination(std::string personName, std::string personPlatform, std::string programVersion,
                             std::string nodeFlags, double timeSeenByAnyone, logger* log)
    : name(std::move(personName))
    , TCPIPdest(std::make_shared<TCPIPdestInfo>())
    , platform(std::move(personPlatform))
    , version(std::move(programVersion))
    , flags(std::move(nodeFlags))
    , lastTimeSeenByAnyone(timeSeenByAnyone)
    , log_(log)
{
}

QZdestination::QZdestination(const QZdestination& other)
    : QZdestination(other.name, other.platform, other.version, other.flags, other.lastTimeSeenByAnyone, other.log_)
{
    TCPIPdest->available = other.TCPIPdest->available;
    TCPIPdest->ipAddr = other.TCPIPdest->ipAddr;
    displayColor = other.displayColor;
    lastTimeSeenByMe = other.lastTimeSeenByMe;
    nickname = other.nickname;
    userComments = other.userComments;
    // Copied in one step: a copy made while another thread changes the
    // other's data holds the pairs of one moment.
    data = other.data ? std::make_shared<Dictionary>(*other.data) : std::make_shared<Dictionary>();
}

std::string QZdestination::serialize()
{
    const std::string tab = "\t";
    return name + tab + nickname + tab + CRLFstuff::CRLFencoder(withoutTabs(userComments)) + tab + TCPIPdest->ipAddr
           + tab + std::to_string(displayColor.red) + tab + std::to_string(displayColor.green) + tab
           + std::to_string(displayColor.blue) + tab + platform + tab + version + tab
           + stringUtilities::doubleToString(lastTimeSeenByMe) + tab + flags + tab
           + (data ? stringUtilities::joinDictionary(data.shared(), "=", "|") : "") + tab
           + (TCPIPdest->available ? "1" : "0") + tab
           + (lastTimeSeenByAnyone > 0 ? stringUtilities::doubleToString(lastTimeSeenByAnyone) : "");
}

bool QZdestination::unserialize(const std::string& text)
{
    const std::vector<std::string> fields = splitFields(text);
    if (fields.size() < 11)
        return false;
    // The data pairs are read first (the split yields to other threads),
    // so that the record changes in one step, or not at all.
    DictionaryRef readData;
    std::string why;
    if (fields.size() >= 12 && !fields[11].empty())
        readData = readDataField(fields[11], why);
    if (why.empty())
        why = whyFieldsAreRefused(fields, readData);
    if (!why.empty()) {
        QZstuff::QZNlog(log_, 3, "QZdestination", "a person's record is refused: " + why);
        return false;
    }
    name = fields[0];
    nickname = fields[1];
    userComments = CRLFstuff::CRLFdecoder(fields[2]);
    if (!fields[3].empty())
        TCPIPdest->ipAddr = fields[3];
    displayColor = Color{colourComponent(fields[4]), colourComponent(fields[5]), colourComponent(fields[6])};
    platform = fields[7];
    version = fields[8];
    lastTimeSeenByMe = text::leadingNumber(fields[9]);
    flags = fields[10];
    if (readData)
        data = readData;
    if (fields.size() >= 13)
        TCPIPdest->available = fields[12] == "1";
    if (fields.size() >= 14)
        lastTimeSeenByAnyone = text::leadingNumber(fields[13]);
    return true;
}

bool QZdestination::isAvailable() const
{
    return TCPIPdest->available && !TCPIPdest->ipAddr.empty() && lastTimeSeenByMe > 0;
}

void QZdestination::touch(double time)
{
    lastTimeSeenByMe = time;
    lastTimeSeenByAnyone = time;
}

std::string QZdestination::getData(const std::string& key) const
{
    return data ? data->lookup(key).textValue() : std::string();
}

bool QZdestination::setData(const std::string& key, const std::string& value)
{
    if (!data)
        data = std::make_shared<Dictionary>();
    else if (!data->hasKey(key) && static_cast<std::size_t>(data->count()) >= maxDataPairs)
        return false;
    data->setValue(key, value);
    return true;
}

void QZdestination::clearData()
{
    data = nullptr;
}

void QZdestination::removeData(const std::string& key)
{
    if (data && data->hasKey(key))
        data->remove(key);
}

std::string QZdestination::getStatus() const
{
    return TCPIPdest->available ? "1" : "2";
}

ObjectRef QZserializableFactory::serializableFactoryNew(const std::string& typeTag) const
{
    if (text::equalsIgnoringCase(typeTag, QZdestination::typeTag))
        return std::make_shared<QZdestination>("", "", "", "", 0.0, log_);
    return nullptr;
}

serializableFactoryRef destinationMaker(logger* log)
{
    return std::make_shared<QZserializableFactory>(log);
}

} // namespace velloq
