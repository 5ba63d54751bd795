#include "settings/oxprefs.h"

#include "foundation/exceptionreporter.h"
#include "platform/exceptions.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/settingslog.h"
#include "settings/startupitemsstate.h"
#include "settings/textattributes.h"

#include <filesystem>
#include <system_error>

namespace velloq {
namespace {

const char* const fileName = "preferences";
const char* const subfolderName = "Preferences";

// The subfolder that holds the file, beside the window states. A file that
// an earlier version kept in the settings folder itself is moved into it
// once; when it cannot be moved, it is read where it is.
std::string subfolderFor(const FolderItemRef& folder)
{
    if (!folder)
        return subfolderName;
    const std::filesystem::path earlier = folder->path() / fileName;
    const std::filesystem::path subfolder = folder->path() / subfolderName;
    std::error_code ec;
    if (!std::filesystem::exists(earlier, ec)
        || std::filesystem::exists(std::filesystem::symlink_status(subfolder / fileName, ec)))
        return subfolderName;
    std::string why;
    try {
        FolderItem(subfolder).createAsFolder(0700);
        std::filesystem::rename(earlier, subfolder / fileName, ec);
        if (!ec)
            return subfolderName;
        why = ec.message();
    } catch (const IOException& e) {
        why = e.what();
    }
    settingsLog::problem("\"" + earlier.string() + "\" is read where it is: it cannot be moved into \""
                         + subfolder.string() + "\" (" + why + ")");
    return {};
}

hashRef defaultTable()
{
    auto defaults = std::make_shared<aHash>();
    OXprefs::getDefaults(*defaults);
    return defaults;
}

// Names in the main window: colour and underline left to the list.
TextAttributesRef mainWindowStyle()
{
    auto style = std::make_shared<TextAttributes>();
    style->setAllFlags(TextAttributes::leave);
    style->fontFlags = TextAttributes::apply;
    style->sizeFlags = TextAttributes::apply;
    style->boldFlags = TextAttributes::apply;
    style->italicFlags = TextAttributes::apply;
    return style;
}

TextAttributesRef spellErrorStyle()
{
    auto style = std::make_shared<TextAttributes>();
    style->theColor = Color{200, 0, 50};
    return style;
}

// Web and mail addresses: blue and underlined, the rest as the text has it.
TextAttributesRef webLinkStyle()
{
    auto style = std::make_shared<TextAttributes>();
    style->theColor = Color{0, 0, 255};
    style->underlined = true;
    style->setAllFlags(TextAttributes::leave);
    style->colorFlags = TextAttributes::apply;
    style->underlinedFlags = TextAttributes::apply;
    return style;
}

} // namespace

OXprefs::OXprefs(FolderItemRef prefsFolder)
    : preferences(prefsFolder, defaultTable(), fileName, "prefs", subfolderFor(prefsFolder))
{
}

void OXprefs::getDefaults(hash& defaults)
{
    betaStuff::reporting("OXprefs.getDefaults", [&] {
        defaults.set("File", std::make_shared<FTreceivingAction>(true, true, true, "Velloq! Strum", 90,
                                                                 std::make_shared<autoSaveState>()));
        defaults.set("sendSoundActive", true);
        defaults.set("sendSound", "Velloq! Zoom");
        defaults.set("sendSoundVolume", std::int32_t(75));
        defaults.set("autoSpell", true);
        defaults.set("startupState", std::make_shared<startupItemsState>(true, true));
        defaults.set("quitOptions", std::int32_t(1));
        defaults.set("sortlast", false);
        defaults.set("trans", std::int32_t(0));
        defaults.set("hideSpeed", std::int32_t(30));
        defaults.set("styleMainWindow", mainWindowStyle());
        defaults.set("styleSpellError", spellErrorStyle());
        defaults.set("styleWebLink", webLinkStyle());
        defaults.set("onlineColor", Color{0, 0, 0});
        defaults.set("offlineUsers", Color{170, 170, 170});
        defaults.set("homeColor", Color{255, 45, 206});
        defaults.set("logLevel", std::int32_t(4));
        defaults.set("pageSetup", "");
        defaults.set("reloadSounds", false);
    });
}

} // namespace velloq
