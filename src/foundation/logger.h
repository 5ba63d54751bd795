#pragma once
// The log: one line per event, with a level (lower is more important) and a
// category. Lines of level 8 also go to the system debug log; lines at or
// below logLevel go to the on-screen log field and the file "log" once the
// field is attached. Those of the start-up, before the field is first
// attached, are held (the latest heldLimit of them) and shown and written
// when it is; after a field was detached, lines go nowhere. Lines are
// appended to the file; the file is read and cut back only now and then,
// once it has grown past its bound. A cut keeps whole lines, and an event's
// text never spreads over several lines, so that every line of the file
// starts with its date.
#include "platform/folderitem.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velloq {

// The on-screen log as the logger sees it; the preferences window's log field
// implements it.
class EditField {
public:
    virtual ~EditField() = default;
    virtual std::size_t characterCount() const = 0;
    // Removes the first count characters and the rest of the line they end
    // in, its line end included.
    virtual void removeLeadingLines(std::size_t count) = 0;
    // Inserts text at the end.
    virtual void appendText(const std::string& text) = 0;
};

namespace logText {
// The text as one line: each run of line ends, with the blanks around it,
// becomes " | " (none at either end), a TAB a blank, and any other control
// character a \xNN escape.
std::string oneLine(std::string_view text);
// A line of the log as of when: the short date, the long time, the category
// when there is one and the text, apart by TABs, on one line.
std::string line(double when, const std::string& category, const std::string& text);
// What follows the first count characters of text and the rest of the line
// they end in; a line ends with CR or LF.
std::string wholeLinesAfter(std::string_view text, std::size_t count);
} // namespace logText

class logger {
public:
    static constexpr std::size_t heldLimit = 500;

    void log(std::int32_t level, const std::string& category, const std::string& text);
    // Makes field the on-screen log, and shows and writes the lines held
    // until then.
    void attach(EditField& field);

    std::int32_t logLevel = 0;
    EditField* myEditField = nullptr;
    std::optional<FolderItem> file;

private:
    void show(const std::string& line);
    void appendToFile(const std::string& line);

    std::deque<std::string> held;
    bool attachedBefore = false;

    // The file last read to see whether it holds too many characters, and
    // the size in bytes from which on it is worth reading again.
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
    FileIdentity lookedAt;
    std::uint64_t nextLookAtSize = 0;
};

} // namespace velloq
