/*
 * Turns the source column of a log line into words for a reader. The text is taken apart at its
 * blanks, the class part of a piece is looked up in a constant table by a case-sensitive search,
 * and the results are joined again with the blanks where they were. No state is kept between
 * calls.
 */
#include "foundation/logsources.h"

#include <utility>

namespace velloq::logSources {
namespace {

// The class (or function) that writes, and what a reader calls it.
constexpr std::pair<std::string_view, std::string_view> table[] = {
    {"KW5endpoint", "network"},       {"KW5listener", "listener"},     {"QZsendConn", "sending"},
    {"QZreceiveConn", "receiving"},   {"QZpingConn", "ping"},          {"QZnode", "node"},
    {"QZmessenger", "mail"},          {"VelloqMessenger", "mail"},     {"QZmessengerServer", "relaying"},
    {"QZsenderThread", "sending"},    {"QZmessage", "message"},        {"QZenvelopeDelivery", "delivery"},
    {"QZexpirationQueue", "returns"}, {"QZdestinationList", "people"}, {"QZdestination", "people"},
    {"AddressMoves", "addresses"},    {"ArrivalRecord", "arrivals"},   {"QZnetworkScanner", "network scan"},
    {"QZserver", "server"},           {"QZServer", "server"},          {"QZbonjour", "DNS-SD"},
    {"QZBonjourLookup", "DNS-SD"},    {"QZBonjourHandler", "DNS-SD"},  {"QZBonjourBrowser", "DNS-SD"},
    {"DNSService", "DNS-SD"},         {"UDPnotifer", "UDP hellos"},    {"UDPnotifier", "UDP hellos"},
    {"QZattacher", "attachments"},    {"landingRoom", "room check"},   {"VLQdetacherThread", "unpacking"},
};

// The result is a view into the table or into name itself, so it must be copied before the text
// behind name goes away; words does so at once.
std::string_view wordsOf(std::string_view name)
{
    // A member after the class ("KW5endpoint:connected",
    // "UDPnotifier.handleData") says nothing more to a reader.
    const std::string_view owner = name.substr(0, name.find_first_of(":."));
    for (const auto& [known, said] : table)
        if (owner == known)
            return said;
    // The whole name comes back, member included: "Other:run" is not cut to "Other".
    return name;
}

} // namespace

std::string words(std::string_view source)
{
    std::string said;
    while (!source.empty()) {
        const std::size_t end = source.find(' ');
        said += wordsOf(source.substr(0, end));
        // With no further blank, substr has already taken all that was left.
        if (end == std::string_view::npos)
            break;
        said += ' ';
        source.remove_prefix(end + 1);
    }
    return said;
}

} // namespace velloq::logSources
