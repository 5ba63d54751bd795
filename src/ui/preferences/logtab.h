#pragma once
// The Log tab: the program's log on screen, its level, "Clear" and "Scan
// network". The field log_txt is the logger's output field for the whole
// run: the window fills it from the file "log" when it is made, the logger
// adds every line from the end of the start-up on, and when the window closes
// at quit the field's last 500000 characters replace the file. The file is
// readable by its owner alone.
//
// The level acts at once, before OK, as a preview that Cancel gives back.
#include "foundation/logger.h"
#include "ui/preferences/preferencestab.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <filesystem>

namespace velloq {

// The log field as the logger writes to it.
class logFieldText : public EditField {
public:
    explicit logFieldText(QPlainTextEdit& field)
        : field_(field)
    {
    }
    std::size_t characterCount() const override;
    void removeLeadingLines(std::size_t count) override;
    // The logger ends each line with CR, which starts a new line here.
    void appendText(const std::string& text) override;

private:
    QPlainTextEdit& field_;
};

namespace logFile {
inline constexpr qsizetype savedCharacters = 500000;
// The whole file, decoded as UTF-8, into the empty field, shown at its end; a
// missing file or one that does not open leaves it empty. A file that others could read is
// made readable by its owner alone.
void load(const std::filesystem::path& file, QPlainTextEdit& field);
// Replaces the file with the whole lines among the field's last 500000
// characters, readable by its owner alone; a file that cannot be written is
// left as it was.
void save(const std::filesystem::path& file, const QPlainTextEdit& field);
// Puts the insertion point at the end and scrolls there: the newest line,
// the one a reader comes for, is in view.
void showEnd(QPlainTextEdit& field);
} // namespace logFile

class logTabPage : public preferencesTab {
public:
    explicit logTabPage(const preferencesTabParts& parts);

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;
    void restorePreviews() override;
    // The log opens at its end.
    void shown() override;

    // The level a row of level_pop stands for, and the row of a level (0,
    // "Off", for a level without a row).
    static std::int32_t levelOfRow(int row);
    static int rowOfLevel(std::int32_t level);

    // Selects the level's row; the row's change records it unless a load runs.
    void setLogLevel(std::int32_t level);
    // A network scan started (disables "Scan network") or ended.
    void scanning(bool running);

private:
    void level_pop_Change();

    logControls& form_;
    preferencesEdits& edits_;
    preferencesServices& services_;
    // The logger's level when the window was last loaded: Cancel gives it back.
    std::int32_t storedLogLevelValue = 0;
};

} // namespace velloq
