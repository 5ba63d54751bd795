#pragma once
// The restore of the store that the messenger runs when it is made, after
// any rebuild: each undelivered message is filed in the expiration queue
// and under the people it waits for, unless the return road does not keep
// it through a restart (it goes back to its sender then); returned mail whose
// return the last run cut short goes on to its author. A message without
// an envelope is set aside with a log line; one delivered everywhere whose
// removal the last run did not finish leaves the store, with a log line,
// unless it has an after-send folder. A send that was on record when the
// last run ended is left to OutgoingSends::returnUnfinishedSends.
namespace velloq {

class FolderItem;
class MailStore;
class OutgoingSends;
class ReturningMail;

namespace startupRestore {

// The store lies in dataFolder; the return road says what is kept, and
// sends names the sends on record.
void run(MailStore& store, const FolderItem& dataFolder, ReturningMail& returning, const OutgoingSends& sends);

} // namespace startupRestore
} // namespace velloq
