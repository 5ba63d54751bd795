#include "destinations/qzdestination.h"

#include "foundation/betastuff.h"
#include "foundation/stringutilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velloq {
namespace {

// The pieces between TABs; the piece after the last TAB counts only when it
// is not empty.
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    if (start < text.size())
        fields.push_back(text.substr(start));
    return fields;
}

double number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

std::uint8_t colourComponent(const std::string& text)
{
    const double value = number(text);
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

} // namespace

QZdestination::QZdestination(std::string name, std::string platform, std::string version, std::string flags,
                             double lastTimeSeenByAnyone)
    : name(std::move(name)), TCPIPdest(std::make_shared<TCPIPdestInfo>()), platform(std::move(platform)),
      version(std::move(version)), flags(std::move(flags)), lastTimeSeenByAnyone(lastTimeSeenByAnyone)
{
}

std::string QZdestination::serialize()
{
    try {
        const std::string tab = "\t";
        return name + tab + nickname + tab + CRLFstuff::CRLFencoder(withoutTabs(userComments)) + tab
               + TCPIPdest->ipAddr + tab + std::to_string(displayColor.red) + tab
               + std::to_string(displayColor.green) + tab + std::to_string(displayColor.blue) + tab + platform
               + tab + version + tab + stringUtilities::doubleToString(lastTimeSeenByMe) + tab + flags + tab
               + (data ? stringUtilities::joinDictionary(data, "=", "|") : "") + tab + (TCPIPdest->available ? "1" : "0") + tab
               + (lastTimeSeenByAnyone > 0 ? stringUtilities::doubleToString(lastTimeSeenByAnyone) : "");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZdestination.serialize");
        return {};
    }
}

bool QZdestination::unserialize(const std::string& text)
{
    const std::vector<std::string> fields = splitFields(text);
    if (fields.size() < 11)
        return false;
    name = fields[0];
    nickname = fields[1];
    userComments = CRLFstuff::CRLFdecoder(fields[2]);
    displayColor = Color{colourComponent(fields[4]), colourComponent(fields[5]), colourComponent(fields[6])};
    if (!fields[3].empty())
        TCPIPdest->ipAddr = fields[3];
    platform = fields[7];
    version = fields[8];
    lastTimeSeenByMe = number(fields[9]);
    flags = fields[10];
    if (fields.size() >= 12 && !fields[11].empty())
        data = stringUtilities::splitToDictionary(fields[11], "=", "|");
    if (fields.size() >= 13)
        TCPIPdest->available = fields[12] == "1";
    if (fields.size() >= 14)
        lastTimeSeenByAnyone = number(fields[13]);
    return true;
}

bool QZdestination::isAvailable()
{
    return TCPIPdest->available && !TCPIPdest->ipAddr.empty() && lastTimeSeenByMe > 0;
}

} // namespace velloq
