/*
 * Walks a store's envelopes by stepping an index through a list of keys taken at construction,
 * reading each envelope only when it is asked for.
 */
#include "messenger/qzenvelopeiterator.h"

#include "platform/exceptions.h"
#include "platform/text.h"

namespace velloq {

QZenvelopeIterator::QZenvelopeIterator(storedHashRef store)
    : hash(std::move(store))
{
    if (!hash)
        throw NilObjectException("an envelope walk was given no store");
    std::vector<std::string> all;
    hash->keysAsStringList(all);
    keys.reserve(all.size());
    for (std::string& key : all)
        if (!text::equalsIgnoringCase(key, ".DS_store"))
            keys.push_back(std::move(key));
}

bool QZenvelopeIterator::nextEnvelope(QZenvelopeRef& envelope)
{
    if (index >= keys.size())
        return false;
    // The index moves on before the read, so a key without a readable envelope is still named by
    // lastKeyDelivered and does not hold up the walk.
    lastKey = keys[index++];
    envelope = hash->get(lastKey).objectAs<QZenvelope>();
    return true;
}

} // namespace velloq
