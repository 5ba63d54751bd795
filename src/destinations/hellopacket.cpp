#include "destinations/hellopacket.h"

#include "foundation/qzstuff.h"
#include "messages/namecheck.h"
#include "messages/qznodeinfo.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace velloq {
namespace {

constexpr std::string_view crlf = "\r\n";

// The fields, each followed by CR LF.
std::string linesOf(std::initializer_list<std::string_view> fields)
{
    std::string text;
    for (const std::string_view field : fields)
        text.append(field).append(crlf);
    return text;
}

// Fills lines with the first four CR LF-separated pieces of text; false when
// there are fewer. The piece after the last CR LF counts only when it is not
// empty; a lone CR or LF does not split.
bool firstFourLines(const std::string& text, std::array<std::string, 4>& lines)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t end = text.find(crlf, start);
        if (end == std::string::npos) {
            // Only the fourth line may lack its CR LF, and only when it is not empty.
            if (i + 1 < lines.size() || start >= text.size())
                return false;
            lines[i] = text.substr(start);
            return true;
        }
        lines[i] = text.substr(start, end - start);
        start = end + crlf.size();
    }
    return true;
}

} // namespace

helloPacket::helloPacket(const QZnodeInfo& node)
    : packet(linesOf({node.myname(), QZstuff::QZNplatform, node.version(), node.myFlags()}))
{
}

helloPacket::helloPacket(const std::string& text, logger* log)
    : packet(text)
{
    std::array<std::string, 4> lines;
    if (!firstFourLines(text, lines))
        return;
    std::string why = nameCheck::whyPeerNameIsRefused(lines[0]);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("platform", lines[1]);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("version", lines[2]);
    if (why.empty())
        why = nameCheck::whyFieldIsRefused("flags", lines[3]);
    if (!why.empty()) {
        QZstuff::QZNlog(log, 5, "helloPacket", "hello packet refused: " + why);
        return;
    }
    name = lines[0];
    platform = lines[1];
    version = lines[2];
    flags = lines[3];
    isValid = true;
}

} // namespace velloq
