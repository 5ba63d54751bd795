/*
 * Lists the user settings with their kinds, defaults and listeners, and settles where their file
 * lies before it is opened. The constructor first lets subfolderFor move an earlier file into the
 * subfolder, then passes the resulting subfolder name and a new table of defaults to the base
 * class, which loads the file and fills the gaps. Defaults that are objects come from small maker
 * functions named in the table's rows.
 */
#include "settings/oxprefs.h"

#include "platform/exceptions.h"
#include "settings/autosavestate.h"
#include "settings/receivingaction.h"
#include "settings/settingkeys.h"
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
    // Without a folder there is nothing to move; the base class then throws for the missing
    // folder.
    if (!folder)
        return subfolderName;
    const std::filesystem::path earlier = folder->path() / fileName;
    const std::filesystem::path subfolder = folder->path() / subfolderName;
    std::error_code ec;
    // A file already in the subfolder wins, and the earlier one stays untouched. symlink_status
    // does not follow links, so even a link that leads nowhere counts as present and is not
    // replaced by the rename.
    if (!std::filesystem::exists(earlier, ec)
        || std::filesystem::exists(std::filesystem::symlink_status(subfolder / fileName, ec)))
        return subfolderName;
    std::string why;
    try {
        // The folder comes first, since a rename into a missing folder fails. This call reports
        // failure by exception and the rename through ec, so both paths fill why.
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
    // An empty name makes setupPrefsFolder return the settings folder itself, so the file is
    // opened at its earlier place. The move is tried again the next time the settings are opened.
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
    // All flags go to leave first and the wanted ones to apply afterwards; the other way round,
    // this call would undo them.
    style->setAllFlags(TextAttributes::leave);
    style->fontFlags = TextAttributes::apply;
    style->sizeFlags = TextAttributes::apply;
    style->boldFlags = TextAttributes::apply;
    style->italicFlags = TextAttributes::apply;
    return style;
}

TextAttributesRef spellErrorStyle()
{
    // Only the colour is set; the flags stay as a new TextAttributes has them.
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

// Arriving files: the icon, the alert and their sound, saved into the
// auto-save folder.
Variant fileAction()
{
    // The three flags are icon, alert and sound, in that order, and 90 is the volume. Each call
    // makes its own autoSaveState, so no two default tables share one that setNewValue or an edit
    // could change.
    return Variant(
        std::make_shared<FTreceivingAction>(true, true, true, "Velloq! Strum", 90, std::make_shared<autoSaveState>()));
}

// Started at log-in, in the background.
Variant loginItem()
{
    return Variant(std::make_shared<startupItemsState>(true, true));
}

// Makes each colour a function of its own without arguments, which is what a row takes as its
// default maker. The template parameters hold 0 to 255; a larger number does not compile.
template <std::uint8_t red, std::uint8_t green, std::uint8_t blue> Variant colour()
{
    return Variant(Color{red, green, blue});
}

} // namespace

// prefsFolder is passed on as a copy, not moved: it is used twice here, and the order in which
// arguments are evaluated is not fixed, so a move could leave subfolderFor with an empty
// reference.
OXprefs::OXprefs(FolderItemRef prefsFolder)
    : preferences(prefsFolder, defaultTable(), fileName, "prefs", subfolderFor(prefsFolder))
{
}

settingTable OXprefs::table()
{
    using enum Variant::Kind;
    using enum settingListener;
    using settingFromServer::allowed;
    // Object defaults are made by functions, so each table of defaults gets new objects. The last
    // two rows have no default, so their keys are absent until something sets them.
    static const settingRow rows[] = {
        {settingKey::File, Object, fileAction, router},
        {settingKey::sendSoundActive, Boolean, [] { return Variant(true); }, none, allowed},
        {settingKey::sendSound, Text, [] { return Variant("Velloq! Zoom"); }},
        {settingKey::sendSoundVolume, Integer, [] { return Variant(std::int32_t(75)); }, none, allowed},
        {settingKey::autoSpell, Boolean, [] { return Variant(true); }, none, allowed},
        {settingKey::startupState, Object, loginItem, router},
        {settingKey::quitOptions, Integer, [] { return Variant(std::int32_t(1)); }},
        {settingKey::sortlast, Boolean, [] { return Variant(false); }, router, allowed},
        {settingKey::trans, Integer, [] { return Variant(std::int32_t(0)); }, router, allowed},
        {settingKey::hideSpeed, Integer, [] { return Variant(std::int32_t(30)); }, router, allowed},
        {settingKey::styleMainWindow, Object, [] { return Variant(mainWindowStyle()); }, router, allowed},
        {settingKey::styleSpellError, Object, [] { return Variant(spellErrorStyle()); }, none, allowed},
        {settingKey::styleWebLink, Object, [] { return Variant(webLinkStyle()); }, none, allowed},
        {settingKey::onlineColor, Color, colour<0, 0, 0>, router, allowed},
        {settingKey::offlineUsers, Color, colour<170, 170, 170>, router, allowed},
        {settingKey::homeColor, Color, colour<255, 45, 206>, router, allowed},
        {settingKey::logLevel, Integer, [] { return Variant(std::int32_t(4)); }},
        {settingKey::pageSetup, Text, [] { return Variant(""); }},
        {settingKey::reloadSounds, Boolean, [] { return Variant(false); }, sounds},
        {settingKey::message, Object, nullptr},
        {settingKey::filemessage, Object, nullptr},
    };
    return rows;
}

void OXprefs::getDefaults(hash& defaults)
{
    settingTables::putDefaults(table(), defaults);
}

} // namespace velloq
