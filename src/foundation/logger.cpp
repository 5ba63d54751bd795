#include "foundation/logger.h"

#include "foundation/logsources.h"

#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/debuglog.h"
#include "platform/exceptions.h"
#include "platform/hexdigits.h"
#include "platform/streams.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace velloq {
namespace {

// The on-screen log is cut back to its last fieldKeep characters once it
// holds more than fieldLimit; the file keeps the last fileKeep characters of
// its old content once that passes fileLimit.
constexpr std::size_t fieldLimit = 32000;
constexpr std::size_t fieldKeep = 31000;
constexpr std::size_t fileLimit = 50000;
constexpr std::size_t fileKeep = 45000;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The old content cut back to the whole lines within its last fileKeep
// characters when it holds more than fileLimit; nothing when it is within the
// bound or cannot be read.
std::optional<std::string> cutBack(const std::filesystem::path& path)
{
    std::string old;
    try {
        old = readWholeFile(path);
    } catch (const IOException&) {
        return std::nullopt;
    }
    const std::size_t characters = text::characterLength(old);
    if (characters <= fileLimit)
        return std::nullopt;
    return logText::wholeLinesAfter(old, characters - fileKeep);
}

} // namespace

std::string logText::oneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    bool breakPending = false;
    for (const char c : text) {
        if (isLineEnd(c)) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            breakPending = !line.empty();
            continue;
        }
        if (breakPending && c == ' ')
            continue;
        if (breakPending) {
            line += " | ";
            breakPending = false;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            line += ' ';
        } else if (byte < 0x20 || byte == 0x7f) {
            line += "\\x";
            hexDigits::appendByte(line, byte);
        } else {
            line += c;
        }
    }
    return line;
}

std::string logText::line(double when, const std::string& category, const std::string& text)
{
    std::string line = dates::shortDate(when) + "\t" + dates::longTime(when) + "\t";
    if (!category.empty())
        line += oneLine(logSources::words(category)) + "\t";
    return line + oneLine(text);
}

std::string logText::wholeLinesAfter(std::string_view text, std::size_t count)
{
    std::string rest = text::characterSlice(text, count);
    // The cut fell at a line's start when what it took off ends with a line end.
    const std::size_t takenBytes = text.size() - rest.size();
    if (takenBytes == 0 || isLineEnd(text[takenBytes - 1]))
        return rest;
    const std::size_t end = rest.find_first_of("\r\n");
    return end == std::string::npos ? std::string() : rest.substr(end + 1);
}

// A line is written inside its caller's work: a failure of the field rises
// to the caller's entry.
void logger::log(std::int32_t level, const std::string& category, const std::string& text)
{
    const std::string line = logText::line(Clock::current().now(), category, text);
    if (level == 8)
        debuglog::write(line);
    if (level > logLevel)
        return;
    if (myEditField) {
        show(line);
    } else if (!attachedBefore) {
        held.push_back(line);
        if (held.size() > heldLimit)
            held.pop_front();
    }
}

void logger::attach(EditField& field)
{
    myEditField = &field;
    attachedBefore = true;
    while (!held.empty()) {
        show(held.front());
        held.pop_front();
    }
}

void logger::show(const std::string& line)
{
    const std::size_t shown = myEditField->characterCount();
    if (shown > fieldLimit)
        myEditField->removeLeadingLines(shown - fieldKeep);
    myEditField->appendText(line + "\r");
    if (file)
        appendToFile(line);
}

// Best effort: a file that cannot be opened, read or written is left as it
// was; none is worth a report. Each line is appended; only a file that has
// grown past the bound is read, and then rewritten as one step, cut back.
// A file past fileLimit bytes may still hold fewer characters, so after each
// look the next one waits until the file has grown by what a cut takes off,
// or until the file is another one (the preferences window writes it anew).
void logger::appendToFile(const std::string& line)
{
    const std::filesystem::path& path = file->path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat status {};
    const std::uint64_t size = ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    bool written = false;
    const FileIdentity identity{status.st_dev, status.st_ino};
    if (size > fileLimit && (size >= nextLookAtSize || identity != lookedAt)) {
        std::uint64_t sizeNow = size;
        lookedAt = identity;
        if (const std::optional<std::string> kept = cutBack(path)) {
            try {
                writeFileAtomically(path, *kept + line + "\n", 0600);
                written = true;
                sizeNow = kept->size() + line.size() + 1;
                struct stat replaced {};
                if (::stat(path.c_str(), &replaced) == 0)
                    lookedAt = {replaced.st_dev, replaced.st_ino};
            } catch (const IOException&) {
            }
        }
        nextLookAtSize = sizeNow + (fileLimit - fileKeep);
    }
    if (!written && S_ISREG(status.st_mode))
        writeAllTo(fd, line + "\n");
    ::close(fd);
}

} // namespace velloq
