/*
 * Turns the type tag of a stored object into a new, empty object of the matching class. One table
 * pairs each tag with a maker, and both the tag list and the lookup walk it, so a row added there
 * serves both.
 */
#include "settings/settingsobjects.h"

#include "platform/text.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/startupitemsstate.h"
#include "settings/textattributes.h"
#include "settings/windowstate.h"
#include "settings/windowstatealert.h"
#include "settings/windowstatemain.h"

#include <utility>

namespace velloq {
namespace {

using Maker = ObjectRef (*)();

// The tag must equal what the class's type() returns, since that is not always the class name:
// startupItemsState is "stus" and FTreceivingAction is "receivingActionFT".
const std::pair<const char*, Maker> made[] = {
    {"TextAttributes", []() -> ObjectRef { return std::make_shared<TextAttributes>(); }},
    {"windowState", []() -> ObjectRef { return std::make_shared<windowState>(); }},
    {"oxWinState", []() -> ObjectRef { return std::make_shared<VelloqWinState>(); }},
    {"stus", []() -> ObjectRef { return std::make_shared<startupItemsState>(); }},
    {"receivingAction", []() -> ObjectRef { return std::make_shared<receivingAction>(); }},
    {"receivingActionFT", []() -> ObjectRef { return std::make_shared<FTreceivingAction>(); }},
    {"autoSaveState", []() -> ObjectRef { return std::make_shared<autoSaveState>(); }},
    {"alertWinState", []() -> ObjectRef { return std::make_shared<alertWinState>(); }},
};

} // namespace

std::vector<std::string> myFactory::tags()
{
    std::vector<std::string> names;
    for (const auto& [name, maker] : made)
        names.emplace_back(name);
    return names;
}

ObjectRef myFactory::serializableFactoryNew(const std::string& typeTag) const
{
    // The whole tag is compared, so "receivingActionFT" does not stop at the "receivingAction" row
    // above it.
    for (const auto& [name, maker] : made)
        if (text::equalsIgnoringCase(typeTag, name))
            return maker();
    return nullptr;
}

} // namespace velloq
