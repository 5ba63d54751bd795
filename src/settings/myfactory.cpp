/*
 * Makes settings objects from their type tags. One table drives both halves: create registers a
 * single factory under each tag, and serializableFactoryNew looks the tag up again to build the
 * object. A new type therefore needs just one new row.
 */
#include "settings/myfactory.h"

#include "platform/text.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/startupitemsstate.h"
#include "settings/textattributes.h"
#include "settings/windowstate.h"
#include "settings/windowstatealert.h"
#include "settings/windowstatemain.h"

#include <functional>
#include <utility>

namespace velloq {
namespace {

using Maker = std::function<ObjectRef()>;

// The tags in the order they are registered and compared.
const std::pair<const char*, Maker> made[] = {
    {"TextAttributes", [] { return std::make_shared<TextAttributes>(); }},
    {"windowState", [] { return std::make_shared<windowState>(); }},
    {"oxWinState", [] { return std::make_shared<VelloqWinState>(); }},
    {"stus", [] { return std::make_shared<startupItemsState>(); }},
    {"receivingAction", [] { return std::make_shared<receivingAction>(); }},
    {"receivingActionFT", [] { return std::make_shared<FTreceivingAction>(); }},
    {"autoSaveState", [] { return std::make_shared<autoSaveState>(); }},
    {"alertWinState", [] { return std::make_shared<alertWinState>(); }},
};

} // namespace

// Registration hands over a shared pointer to the factory, which does not exist yet inside a
// constructor, so it happens here.
std::shared_ptr<myFactory> myFactory::create()
{
    auto factory = std::make_shared<myFactory>();
    for (const auto& [tag, maker] : made)
        SerializableStuff::RegisterSerializableFactory(tag, factory);
    return factory;
}

// Each call makes a new object with its default values. Case is ignored, so "STUS" gives a
// startupItemsState; an unknown tag gives null.
ObjectRef myFactory::serializableFactoryNew(const std::string& tag)
{
    for (const auto& [name, maker] : made)
        if (text::equalsIgnoringCase(tag, name))
            return maker();
    return nullptr;
}

} // namespace velloq
