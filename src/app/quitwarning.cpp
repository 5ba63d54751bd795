#include "app/quitwarning.h"

#include "attachments/unpacking.h"
#include "foundation/logger.h"
#include "platform/text.h"

namespace velloq {
namespace {

// The item names, their author and the recipients came from a peer: one
// line each, through the item names' check, and short enough to leave the
// rest of the warning in view.
constexpr std::size_t shownCharacters = 80;

std::string shown(const std::string& peerText)
{
    const std::string line = attachmentsStuff::plainName(logText::oneLine(peerText), "\uFFFD");
    if (text::characterLength(line) <= shownCharacters)
        return line;
    return text::characterSlice(line, 0, shownCharacters - 1) + "…";
}

// "notes.txt" from dave for bob
std::string heldLine(const VelloqMessenger::HeldTransfer& transfer)
{
    const std::string what = transfer.items.empty() ? "files" : "\"" + shown(transfer.items) + "\"";
    return what + " from " + shown(transfer.author) + " for " + shown(transfer.undelivered);
}

} // namespace

std::optional<quitWarning> transfersQuitWarning(ownMail own, const std::vector<VelloqMessenger::HeldTransfer>& held)
{
    if (!own.underWay && !own.waiting && held.empty())
        return std::nullopt;
    quitWarning warning;
    if (own.underWay)
        warning.message = "Files are currently being transferred.";
    else if (own.waiting)
        warning.message = "Messages are waiting to be delivered.";
    else
        warning.message = "This server holds files that are not delivered yet.";
    if (own.underWay)
        warning.explanation = "Quitting now will cancel the transfers.\r";
    // Waiting mail stays in the store: quitting cancels nothing of it.
    if (own.waiting)
        warning.explanation += "Messages waiting to be delivered will be tried again once you start Velloq! again.\r";
    if (held.empty())
        return warning;
    if (own.underWay || own.waiting)
        warning.explanation += "\r";
    warning.explanation += "When you relaunch Velloq!, the senders of these files will be told that they could not "
                           "be delivered:";
    for (std::size_t i = 0; i < held.size() && i < quitWarning::namedTransfers; ++i)
        warning.explanation += "\r" + heldLine(held[i]);
    if (held.size() > quitWarning::namedTransfers)
        warning.explanation += "\rand " + std::to_string(held.size() - quitWarning::namedTransfers) + " more";
    return warning;
}

} // namespace velloq
