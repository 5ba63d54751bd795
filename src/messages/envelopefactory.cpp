/*
 * Turns a type tag into a new envelope object, handing each one the picture store and log that
 * envelopeMaker was given.
 */
#include "messages/envelopefactory.h"

#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

#include <utility>

namespace velloq {

namespace {

class envelopeFactory final : public serializableFactory {
public:
    envelopeFactory(PictureStoreRef pictures, logger* log)
        : pictures_(std::move(pictures))
        , log_(log)
    {
    }
    ObjectRef serializableFactoryNew(const std::string& tag) const override
    {
        if (text::equalsIgnoringCase(tag, "QZen"))
            return std::make_shared<QZenvelope>(pictures_, log_);
        if (text::equalsIgnoringCase(tag, "QZed"))
            return std::make_shared<QZenvelopeDelivery>(pictures_, log_);
        // For a reader this means an unknown type: readObject finds no object to cast and answers
        // false.
        return nullptr;
    }

private:
    PictureStoreRef pictures_;
    // Not owned: the log must outlive this factory.
    logger* log_;
};

} // namespace

serializableFactoryRef envelopeMaker(PictureStoreRef pictures, logger* log)
{
    return std::make_shared<envelopeFactory>(std::move(pictures), log);
}

} // namespace velloq
