#include "messages/envelopefactory.h"

#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

namespace velloq {
namespace {

class EnvelopeFactory : public serializableFactory {
public:
    ObjectRef serializableFactoryNew(const std::string& tag) override
    {
        if (text::equalsIgnoringCase(tag, "QZen"))
            return std::make_shared<QZenvelope>();
        if (text::equalsIgnoringCase(tag, "QZed"))
            return std::make_shared<QZenvelopeDelivery>();
        return nullptr;
    }
};

} // namespace

std::shared_ptr<serializableFactory> envelopeFactory()
{
    static const auto factory = std::make_shared<EnvelopeFactory>();
    return factory;
}

} // namespace velloq
