#include "destinations/qzserializablefactory.h"

#include "attachments/format/attachmentscatalog.h"
#include "destinations/qzdestination.h"
#include "messages/qzmessage.h"
#include "platform/text.h"

#include <functional>
#include <utility>

namespace velloq {
namespace {

using Maker = std::function<ObjectRef()>;

// The tags in the order they are registered and compared.
const std::pair<const char*, Maker> made[] = {
    {"QZdest", [] { return std::make_shared<QZdestination>("", "", "", "", 0.0); }},
    {"attachmentsCatalog", [] { return std::make_shared<attachmentsCatalog>(); }},
    {"QZme", [] { return std::make_shared<QZmessage>(); }},
};

} // namespace

std::shared_ptr<QZserializableFactory> QZserializableFactory::create()
{
    auto factory = std::make_shared<QZserializableFactory>();
    for (const auto& [tag, maker] : made)
        SerializableStuff::RegisterSerializableFactory(tag, factory);
    return factory;
}

ObjectRef QZserializableFactory::serializableFactoryNew(const std::string& tag)
{
    for (const auto& [name, maker] : made)
        if (text::equalsIgnoringCase(tag, name))
            return maker();
    return nullptr;
}

} // namespace velloq
