#pragma once
// A walk over the stored envelopes: the keys are copied when the iterator is
// made, with one listing of the store's folder, so a walk costs one read per
// envelope however large the store. Envelopes added afterwards are not
// visited; envelopes deleted afterwards are visited and read as absent.
#include "foundation/storedhash.h"
#include "messages/qzenvelope.h"
#include "platform/object.h"

#include <string>
#include <vector>

namespace velloq {

class QZenvelopeIterator : public Object {
public:
    // Copies the keys of store, leaving out the Finder's ".DS_store";
    // yields to other threads while it lists.
    explicit QZenvelopeIterator(storedHashRef store);

    // False once every key has been handed out (envelope is then left as it
    // was). Otherwise true, with envelope set to the key's envelope, or to
    // nullptr when the key holds no readable envelope.
    bool nextEnvelope(QZenvelopeRef& envelope);
    // The key handed out last; empty before the first.
    std::string lastKeyDelivered() const { return lastKey; }

protected:
    std::vector<std::string> keys;
    storedHashRef hash;
    std::size_t index = 0;

private:
    std::string lastKey;
};

using QZenvelopeIteratorRef = std::shared_ptr<QZenvelopeIterator>;

} // namespace velloq
