/*
 * Holds the menu bar as one constant table and looks items up in it. A menu's rows stand together
 * behind its title row, whose menu and name are the same. The table lives for the whole run, so
 * the spans and pointers handed out stay valid.
 */
#include "app/menuitems.h"

#include "platform/text.h"

namespace velloq::menuItems {

std::span<const menuItemDescription> table()
{
    using enum menuEnabling;
    // A row that gives no role is plain. Separators carry distinct names, since find answers with
    // the first match.
    static constexpr menuItemDescription items[] = {
        {"theFileMenu", "theFileMenu", "&File", "", title},
        {"theFileMenu", "fileOpenAutoSaveLocation", "Open Folder of Received Files", "Cmd+O", automatic},
        {"theFileMenu", "fileScanNetwork", "Scan Network", "Cmd+K", automatic},
        {"theFileMenu", "fileCloseWindow", "Close Window", "Cmd+W", byFrontWindow},
        {"theFileMenu", "FileBringToFront", "Bring All Windows to Front", "", byApplication},
        {"theFileMenu", "UntitledSeparator", "-", "", automatic},
        {"theFileMenu", "FileQuit", "Quit", "Cmd+Q", automatic, menuItemRole::quit},
        {"EditMenu", "EditMenu", "&Edit", "", title},
        {"EditMenu", "EditCut", "&Cut", "Cmd+X", automatic},
        {"EditMenu", "EditCopy", "C&opy", "Cmd+C", automatic},
        {"EditMenu", "EditPaste", "&Paste", "Cmd+V", automatic},
        {"EditMenu", "EditClear", "C&lear", "", automatic},
        {"EditMenu", "EditSelectAll", "Select &All", "Cmd+A", automatic},
        {"EditMenu", "editPrefs", "Pre&ferences...", "Cmd+,", automatic, menuItemRole::preferences},
        {"HelpMenu", "HelpMenu", "&Help", "", title},
        {"HelpMenu", "HelpLocal", "&Velloq! Help", "Cmd+?", automatic},
        {"HelpMenu", "HelpZTRwebsite", "&Zentrova Software Web Site", "", automatic},
        {"HelpMenu", "helpEmail", "&Email Zentrova Software", "", automatic},
        {"HelpMenu", "HelpDownloadPDF", "&Download PDF Manual", "", automatic},
        {"HelpMenu", "HelpSupport", "&Technical Support", "", automatic},
        {"HelpMenu", "UntitledSeparator1", "-", "", automatic},
        {"HelpMenu", "HelpNewVersion", "&Check For New Version", "", automatic},
        {"HelpMenu", "UntitledSeparator2", "-", "", automatic},
        {"HelpMenu", "AppleAbout", "&About Velloq!", "", automatic, menuItemRole::about},
    };
    return items;
}

const menuItemDescription* find(const std::string& name)
{
    // Taken by reference, so that the address returned is that of the table's row and not of a
    // copy. Titles and separators can be found too.
    for (const menuItemDescription& item : table())
        if (text::equalsIgnoringCase(item.name, name))
            return &item;
    return nullptr;
}

std::string qtShortcut(std::string_view shortcut)
{
    constexpr std::string_view command = "Cmd+";
    // Text without this exact prefix, empty text included, passes unchanged; "Cmd+O" loses its
    // first four characters and becomes "Ctrl+O".
    if (!shortcut.starts_with(command))
        return std::string(shortcut);
    return "Ctrl+" + std::string(shortcut.substr(command.size()));
}

} // namespace velloq::menuItems
