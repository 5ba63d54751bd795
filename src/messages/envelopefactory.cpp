#include "messages/envelopefactory.h"

#include "messages/qzenvelope.h"
#include "messages/qzenvelopedelivery.h"
#include "platform/text.h"

namespace velloq {
namespace {

ObjectRef makeEnvelope(const std::string& tag, logger* log)
{
    if (text::equalsIgnoringCase(tag, "QZen"))
        return std::make_shared<QZenvelope>(log);
    if (text::equalsIgnoringCase(tag, "QZed"))
        return std::make_shared<QZenvelopeDelivery>(log);
    return nullptr;
}

class EnvelopeFactory : public serializableFactory {
public:
    ObjectRef serializableFactoryNew(const std::string& tag) override { return makeEnvelope(tag, nullptr); }
};

} // namespace

std::shared_ptr<serializableFactory> envelopeFactory()
{
    static const auto factory = std::make_shared<EnvelopeFactory>();
    return factory;
}

SerializableStuff::ObjectMaker envelopeMaker(logger* log)
{
    return [log](const std::string& tag) { return makeEnvelope(tag, log); };
}

} // namespace velloq
