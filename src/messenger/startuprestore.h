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
#include "messages/qzenvelopedelivery.h"

#include <string>

namespace velloq {

class fHash;
class FolderItem;
class QZmessenger;

namespace startupRestore {

// envelopeFiles is the store's folder of envelopes, under the messenger's cache.
void run(QZmessenger& messenger, const FolderItem& dataFolder, fHash& envelopeFiles);
// The undelivered message under key waits on: what was under way when the
// last run ended is pending again, and it is filed for its return date and
// under its people.
void keepWaiting(QZmessenger& messenger, const std::string& key, const QZenvelopeDeliveryRef& delivery);

} // namespace startupRestore
} // namespace velloq
