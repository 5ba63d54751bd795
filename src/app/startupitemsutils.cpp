#include "app/startupitemsutils.h"

#include "app/applog.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velloq::startupItemsUtils {
namespace {

// An entry is a few hundred bytes; more than this is not ours.
constexpr std::size_t entryLimit = 64 * 1024;

// The program's path as one argument of the entry's Exec key: quoted, with
// the characters that quoting reserves escaped, then escaped once more as
// the entry's string values are. A path holding a control character cannot
// be written as an entry at all.
std::optional<std::string> execArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The program's path as the entry's TryExec value, a plain string value:
// only the backslash is escaped. Desktops skip an entry whose TryExec names
// no program, so the entry that outlives a removed program starts nothing.
std::string tryExecValue(const std::string& path)
{
    std::string value;
    for (char c : path) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

// True when the entry is a plain file that carries our mark. A link, a
// folder or anything unreadable is never ours.
bool isOwnEntry(const FolderItem& entry)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path(), error)))
        return false;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string head(entryLimit, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == ownEntryMark)
            return true;
    }
    return false;
}

// Where the program's build tree would be: bin/velloq in an installation
// and in a build tree alike.
std::filesystem::path buildTreeOf(const FolderItem& applicationFile)
{
    return applicationFile.path().parent_path().parent_path();
}

bool entryExists(const FolderItem& entry)
{
    std::error_code error;
    return std::filesystem::symlink_status(entry.path(), error).type() != std::filesystem::file_type::not_found;
}

void addEntry(const FolderItem& entry, const FolderItem& applicationFile)
{
    if (entryExists(entry) && !isOwnEntry(entry)) {
        appLog::line("login item",
                     "not replacing the autostart entry " + entry.absolutePath() + ", which another program wrote");
        return;
    }
    const std::optional<std::string> program = execArgument(applicationFile.absolutePath());
    if (!program) {
        appLog::line("login item", "cannot start a program at login whose path holds a control character");
        return;
    }
    const std::string content = std::string("[Desktop Entry]\n")
                                + "Type=Application\n"
                                  "Name=Velloq!\n"
                                  "Comment=Starts Velloq! when you log in\n"
                                  "TryExec="
                                + tryExecValue(applicationFile.absolutePath()) + "\n" + "Exec=" + *program + " "
                                + startedAtLoginArgument + "\n" + "Terminal=false\n" + ownEntryMark + "\n";
    std::error_code error;
    std::filesystem::create_directories(entry.parent().path(), error);
    try {
        writeFileAtomically(entry.path(), content);
    } catch (const IOException& e) {
        appLog::line("login item", std::string("cannot write the autostart entry: ") + e.what());
    }
}

void removeEntry(const FolderItem& entry)
{
    if (!isOwnEntry(entry))
        return;
    try {
        entry.remove();
    } catch (const IOException& e) {
        appLog::line("login item", std::string("cannot remove the autostart entry: ") + e.what());
    }
}

} // namespace

FolderItem autostartEntry()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        throw IOException("cannot find the user's configuration folder");
    return FolderItem(config.toStdString()).child("autostart").child("velloq.desktop");
}

void startupItemsUtilsSetStartupState(const std::optional<FolderItem>& applicationFile,
                                      const startupItemsStateRef& state)
{
    if (!state)
        throw NilObjectException("startupItemsUtilsSetStartupState: no login-item state");
    const FolderItem entry = autostartEntry();
    if (state->launch) {
        if (applicationFile)
            addEntry(entry, *applicationFile);
        else
            appLog::line("login item", "cannot add the login item: the program's own file is unknown");
    } else {
        removeEntry(entry);
    }
}

void startupItemsUtilsApplyAtStart(const std::optional<FolderItem>& applicationFile, const startupItemsStateRef& state)
{
    if (applicationFile && runsFromBuildTree(*applicationFile)) {
        appLog::line("login item", "the autostart entry is left as it is: this program runs from its build tree "
                                       + buildTreeOf(*applicationFile).string());
        return;
    }
    startupItemsUtilsSetStartupState(applicationFile, state);
}

bool writtenAtStart(const std::optional<FolderItem>& applicationFile, const startupItemsState& state)
{
    return state.launch && applicationFile && !runsFromBuildTree(*applicationFile);
}

bool runsFromBuildTree(const FolderItem& applicationFile)
{
    std::error_code error;
    return std::filesystem::is_regular_file(buildTreeOf(applicationFile) / "CMakeCache.txt", error);
}

bool startedByLoginItem(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == startedAtLoginArgument)
            return true;
    return false;
}

bool hideAtLaunch(const startupItemsState& state, bool startedByLoginItem)
{
    return state.launch && state.inBackground && startedByLoginItem;
}

} // namespace velloq::startupItemsUtils
