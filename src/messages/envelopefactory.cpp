#include "messages/envelopefactory.h"

#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

#include <utility>

namespace velloq {

SerializableStuff::ObjectMaker envelopeMaker(PictureStoreRef pictures, logger* log)
{
    return [pictures = std::move(pictures), log](const std::string& tag) -> ObjectRef {
        if (text::equalsIgnoringCase(tag, "QZen"))
            return std::make_shared<QZenvelope>(pictures, log);
        if (text::equalsIgnoringCase(tag, "QZed"))
            return std::make_shared<QZenvelopeDelivery>(pictures, log);
        return nullptr;
    };
}

} // namespace velloq
