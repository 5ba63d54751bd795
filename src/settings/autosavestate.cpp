/*
 * Holds the folder for received files as a path and converts it to and from one typed-value line.
 * What serialize writes, unserialize reads back, provided the path is absolute. The constructors
 * take their path unchecked; only unserialize tests it.
 */
#include "settings/autosavestate.h"

#include "settings/settingslog.h"
#include "settings/storagefolders.h"

#include "platform/exceptions.h"

#include <filesystem>

namespace velloq {

autoSaveState::autoSaveState()
    : location(storageFolders::desktopFolder().child("Velloq! Files").absolutePath())
{
}

autoSaveState::autoSaveState(std::string path)
    : location(std::move(path))
{
}

autoSaveState::autoSaveState(const std::shared_ptr<autoSaveState>& other)
{
    if (!other)
        throw NilObjectException("no auto-save folder state to copy");
    location = other->location;
}

std::string autoSaveState::serialize()
{
    return SerializableStuff::serializeToString(Variant(location));
}

bool autoSaveState::unserialize(const std::string& payload)
{
    std::string rest = payload;
    Variant value;
    // A result of 0 means no value could be read.
    if (SerializableStuff::unserializeFromString(rest, value, true) == 0) {
        settingsLog::problem("auto-save folder state without a folder line; payload refused");
        return false;
    }
    const std::string path = value.textValue();
    // A relative path such as "Files/in" stops here, and so does an empty one.
    if (!std::filesystem::path(path).is_absolute()) {
        settingsLog::problem("auto-save folder \"" + path + "\" is not an absolute path; refused");
        return false;
    }
    // Assigned only after both checks, so a refused payload leaves the old folder.
    location = path;
    return true;
}

std::string autoSaveState::type() const
{
    return "autoSaveState";
}

} // namespace velloq
