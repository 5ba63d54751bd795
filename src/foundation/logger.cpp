#include "foundation/logger.h"

#include "foundation/betastuff.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/debuglog.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace velloq {
namespace {

// The on-screen log is cut back to its last fieldKeep characters once it
// holds more than fieldLimit; the file keeps the last fileKeep characters of
// its old content once that passes fileLimit. The file is read and rewritten
// for every line, so it has to stay small.
constexpr std::size_t fieldLimit = 32000;
constexpr std::size_t fieldKeep = 31000;
constexpr std::size_t fileLimit = 50000;
constexpr std::size_t fileKeep = 45000;

std::string logLine(const std::string& category, const std::string& text)
{
    const double now = Clock::current().now();
    std::string line = dates::shortDate(now) + "\t" + dates::longTime(now) + "\t";
    if (!category.empty())
        line += category + "\t";
    return line + text;
}

// Best effort: a file that cannot be read counts as empty, and one that
// cannot be written is left as it was; neither is worth a report.
void appendToFile(const FolderItem& file, const std::string& line)
{
    std::string old;
    try {
        old = readWholeFile(file.path());
    } catch (const IOException&) {
    }
    const std::size_t characters = text::characterLength(old);
    if (characters > fileLimit)
        old = text::characterSlice(old, characters - fileKeep);
    try {
        writeFileAtomically(file.path(), old + line + "\n", 0600);
    } catch (const IOException&) {
    }
}

} // namespace

void logger::log(std::int32_t level, const std::string& category, const std::string& text)
{
    try {
        const std::string line = logLine(category, text);
        if (level == 8)
            debuglog::write(line);
        if (level > logLevel || !myEditField)
            return;
        const std::size_t shown = myEditField->characterCount();
        if (shown > fieldLimit)
            myEditField->removeLeadingCharacters(shown - fieldKeep);
        myEditField->appendText(line + "\r");
        if (file)
            appendToFile(*file, line);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "logger.log");
    }
}

} // namespace velloq
