#include "app/desktophandlers.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <map>
#include <set>

namespace velloq::desktopHandlers {
namespace {

// What xdg-open tries for any address once the file's type found no
// program: the browser list of its generic road, and the two openers of
// Debian's mail and MIME tools.
constexpr const char* fallbacks[] = {
    "x-www-browser",    "firefox",       "iceweasel",   "seamonkey", "mozilla", "epiphany", "konqueror", "chromium",
    "chromium-browser", "google-chrome", "www-browser", "links2",    "elinks",  "links",    "lynx",      "w3m",
    "run-mailcap",      "mimeopen"};
// What runs a desktop entry that asks for a terminal.
constexpr const char* terminals[] = {
    "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
    "lxterminal",          "qterminal",      "tilix",   "terminator",     "kitty",
    "alacritty",           "foot",           "urxvt",   "rxvt",           "xterm"};
// An entry or a mimeapps.list is a few kilobytes; more is read no further.
constexpr qint64 fileLimit = qint64{64} * 1024;

bool onPath(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

bool anyOnPath(const auto& programs)
{
    for (const char* program : programs)
        if (onPath(program))
            return true;
    return false;
}

// The address's type and every type it derives from, under each of their
// names, as entries may list any of them.
std::set<QString> typesOf(const QUrl& url)
{
    std::set<QString> types;
    if (!url.isLocalFile()) {
        types.insert(QStringLiteral("x-scheme-handler/") + url.scheme());
        return types;
    }
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(url.toLocalFile());
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    for (const QString& name : names) {
        types.insert(name);
        for (const QString& alias : database.mimeTypeForName(name).aliases())
            types.insert(alias);
    }
    return types;
}

// The lines of a small text file; none when it is missing or unreadable.
QList<QByteArray> linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(fileLimit).split('\n');
}

// The keys of one group of a desktop entry or mimeapps.list.
std::map<QByteArray, QByteArray> group(const QList<QByteArray>& lines, const QByteArray& name)
{
    std::map<QByteArray, QByteArray> keys;
    bool inside = false;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inside = line == "[" + name + "]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inside && equals > 0)
            keys.emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool listsAny(const QByteArray& list, const std::set<QString>& types)
{
    for (const QByteArray& item : list.split(';'))
        if (!item.isEmpty() && types.contains(QString::fromUtf8(item)))
            return true;
    return false;
}

// A program that the entry may start.
bool canStart(const std::map<QByteArray, QByteArray>& entry)
{
    const auto value = [&entry](const char* key) {
        const auto found = entry.find(key);
        return found == entry.end() ? QByteArray() : found->second;
    };
    if (value("Hidden") == "true")
        return false;
    if (const QByteArray tryExec = value("TryExec"); !tryExec.isEmpty()) {
        const QString program = QString::fromUtf8(tryExec);
        const bool found = QFileInfo(program).isAbsolute() ? QFileInfo(program).isExecutable()
                                                           : !QStandardPaths::findExecutable(program).isEmpty();
        if (!found)
            return false;
    }
    return value("Terminal") != "true" || anyOnPath(terminals);
}

bool anEntryTakes(const std::set<QString>& types)
{
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator entries(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const auto entry = group(linesOf(entries.next()), "Desktop Entry");
            const auto mimeTypes = entry.find("MimeType");
            if (mimeTypes != entry.end() && listsAny(mimeTypes->second, types) && canStart(entry))
                return true;
        }
    }
    return false;
}

// A type named in a mimeapps.list takes the user's or the system's choice
// as it stands, whatever the entry it names.
bool aChoiceTakes(const std::set<QString>& types)
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders += QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        QDirIterator lists(folder, {QStringLiteral("*mimeapps.list")}, QDir::Files);
        while (lists.hasNext()) {
            const QList<QByteArray> lines = linesOf(lists.next());
            for (const char* name : {"Default Applications", "Added Associations"})
                for (const auto& [type, programs] : group(lines, name))
                    if (!programs.isEmpty() && types.contains(QString::fromUtf8(type)))
                        return true;
        }
    }
    return false;
}

} // namespace

bool anythingMayOpen(const QUrl& url)
{
    if (!qEnvironmentVariableIsEmpty("BROWSER") || anyOnPath(fallbacks))
        return true;
    const std::set<QString> types = typesOf(url);
    return anEntryTakes(types) || aChoiceTakes(types);
}

} // namespace velloq::desktopHandlers
