#include "ui/preferences/logtab.h"

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "settings/settingkeys.h"
#include "ui/preferences/preferencesform.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloq {
namespace {

// The level of each row of level_pop: "Off", "Errors", "Standard", "Detailed", "Debugging".
constexpr std::array<std::int32_t, 5> rowLevels{0, 3, 4, 5, 6};

// The file's bytes, or nothing when it is missing, not a plain file or does
// not open; a symbolic link is not followed. Its mode loses every right of
// others on the way.
std::optional<std::string> readOwnerOnly(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (status.st_mode & 077)
            ::fchmod(fd, status.st_mode & 0700);
        std::string read;
        std::array<char, 65536> buffer{};
        ssize_t got = 0;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            read.append(buffer.data(), static_cast<std::size_t>(got));
        if (got == 0)
            bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::size_t logFieldText::characterCount() const
{
    return static_cast<std::size_t>(field_.document()->characterCount() - 1);
}

void logFieldText::removeLeadingLines(std::size_t count)
{
    // The scroll bar counts lines from the top: left alone, the lines of a
    // reader who scrolled back would slide away under the thumb as the oldest
    // go. He keeps the line he reads at the top, the thumb moving up with it.
    QScrollBar* bar = field_.verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const QTextBlock top = field_.cursorForPosition(QPoint(0, 0)).block();
    const int topStart = top.position();
    const int linesIntoTop = std::max(0, bar->value() - top.firstLineNumber());

    QTextCursor cursor(field_.document());
    cursor.setPosition(static_cast<int>(std::min(count, characterCount())));
    if (!cursor.atBlockStart() && !cursor.movePosition(QTextCursor::NextBlock))
        cursor.movePosition(QTextCursor::End);
    const int removed = cursor.position();
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    if (atEnd)
        return;
    if (topStart < removed) {
        bar->setValue(0);
        return;
    }
    const QTextBlock kept = field_.document()->findBlock(topStart - removed);
    bar->setValue(kept.firstLineNumber() + linesIntoTop);
}

void logFieldText::appendText(const std::string& text)
{
    // A reader at the end keeps seeing the newest line; one who scrolled
    // back keeps his place.
    QScrollBar* bar = field_.verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(field_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text));
    if (atEnd)
        logFile::showEnd(field_);
}

void logFile::showEnd(QPlainTextEdit& field)
{
    field.moveCursor(QTextCursor::End);
    field.verticalScrollBar()->setValue(field.verticalScrollBar()->maximum());
}

void logFile::load(const std::filesystem::path& file, QPlainTextEdit& field)
{
    if (const std::optional<std::string> bytes = readOwnerOnly(file)) {
        field.setPlainText(QString::fromUtf8(*bytes));
        showEnd(field);
    }
}

void logFile::save(const std::filesystem::path& file, const QPlainTextEdit& field)
{
    const QString all = field.toPlainText();
    QString kept = all.right(savedCharacters);
    // Never start with the rest of a line cut in two.
    if (kept.size() < all.size() && all[all.size() - kept.size() - 1] != QLatin1Char('\n')) {
        const qsizetype end = kept.indexOf(QLatin1Char('\n'));
        kept = end < 0 ? QString() : kept.mid(end + 1);
    }
    try {
        writeFileAtomically(file, kept.toStdString(), 0600);
    } catch (const IOException&) {
        // The run's log is not saved; nothing is worth a message at quit.
    }
}

logTabPage::logTabPage(const preferencesTabParts& parts)
    : form_(parts.form.log)
    , edits_(parts.edits)
    , services_(parts.services)
{
    QObject::connect(form_.level_pop, &QComboBox::currentIndexChanged, [this] { level_pop_Change(); });
    QObject::connect(form_.clearLog_but, &QPushButton::clicked, [this] { form_.log_txt->clear(); });
    QObject::connect(form_.scan_bvb, &QPushButton::clicked, [this] { services_.scanNetwork(); });
}

std::int32_t logTabPage::levelOfRow(int row)
{
    if (row < 0 || row >= static_cast<int>(rowLevels.size()))
        return 0;
    return rowLevels[static_cast<std::size_t>(row)];
}

int logTabPage::rowOfLevel(std::int32_t level)
{
    for (std::size_t row = 0; row < rowLevels.size(); ++row)
        if (rowLevels[row] == level)
            return static_cast<int>(row);
    return 0;
}

void logTabPage::load(hash& prefs, hash&, hash&)
{
    setLogLevel(prefs.get(settingKey::logLevel).integerValue());
    storedLogLevelValue = services_.theLog().logLevel;
}

void logTabPage::resetToFactory(hash& prefsDefaults, hash&)
{
    setLogLevel(prefsDefaults.get(settingKey::logLevel).integerValue());
}

void logTabPage::restorePreviews()
{
    if (edits_.changes_pref->defined(settingKey::logLevel))
        services_.theLog().logLevel = storedLogLevelValue;
}

void logTabPage::setLogLevel(std::int32_t level)
{
    form_.level_pop->setCurrentIndex(rowOfLevel(level));
}

void logTabPage::level_pop_Change()
{
    if (edits_.inSetup)
        return;
    const std::int32_t level = levelOfRow(form_.level_pop->currentIndex());
    edits_.changes_pref->set(settingKey::logLevel, level);
    services_.theLog().logLevel = level;
}

void logTabPage::shown()
{
    logFile::showEnd(*form_.log_txt);
}

void logTabPage::scanning(bool running)
{
    form_.scan_bvb->setEnabled(!running);
}

} // namespace velloq
