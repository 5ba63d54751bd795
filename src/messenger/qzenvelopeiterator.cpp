#include "messenger/qzenvelopeiterator.h"

#include "foundation/exceptionreporter.h"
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
    bool result = false;
    betaStuff::reporting("nextEnvelope", [&] {
        if (index >= keys.size())
            return;
        lastKey = keys[index++];
        envelope = hash->get(lastKey).objectAs<QZenvelope>();
        result = true;
    });
    return result;
}

} // namespace velloq
