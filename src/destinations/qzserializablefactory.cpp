/*
 * Ties three type tags to three classes: one shared factory is registered under each tag, and a
 * tag's position in the table decides which class it yields.
 */
#include "destinations/qzserializablefactory.h"

#include "bundle/attachmentscatalog.h"
#include "destinations/qzdestination.h"
#include "messages/qzmessage.h"
#include "platform/text.h"

namespace velloq {
namespace {

// The tags in the order they are registered and compared.
const char* const tags[] = {"QZdest", "attachmentsCatalog", "QZme"};

} // namespace

std::shared_ptr<QZserializableFactory> QZserializableFactory::create()
{
    auto factory = std::make_shared<QZserializableFactory>();
    for (const char* tag : tags)
        SerializableStuff::RegisterSerializableFactory(tag, factory);
    return factory;
}

ObjectRef QZserializableFactory::serializableFactoryNew(const std::string& tag)
{
    // The indexes follow the table's order, so a tag moved there without its branch here would
    // yield the wrong class.
    if (text::equalsIgnoringCase(tag, tags[0]))
        return std::make_shared<QZdestination>("", "", "", "", 0.0, nullptr);
    if (text::equalsIgnoringCase(tag, tags[1]))
        return std::make_shared<attachmentsCatalog>();
    if (text::equalsIgnoringCase(tag, tags[2]))
        return std::make_shared<QZmessage>();
    return nullptr;
}

} // namespace velloq
