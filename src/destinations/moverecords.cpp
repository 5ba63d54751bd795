#include "destinations/moverecords.h"

#include "platform/text.h"

#include <cstdint>

namespace velloq {
namespace {

// A record reads "<0 or 1> <date>": whether the person answers challenges,
// then the newest date taken.
constexpr char answersMark = '1';

} // namespace

MoveRecords::MoveRecords(FolderItemRef recordsFile)
    : fileHash(std::move(recordsFile), "prefs")
{
    if (this->file)
        load();
}

MoveRecords::Record MoveRecords::read(const std::string& name)
{
    Record record;
    if (!defined(name))
        return record;
    const std::string value = get(name).textValue();
    if (value.size() < 2)
        return record;
    record.answers = value[0] == answersMark;
    record.date = text::leadingNumber(std::string_view(value).substr(2));
    return record;
}

void MoveRecords::write(const std::string& name, const Record& record)
{
    set(name, std::string(1, record.answers ? answersMark : '0') + " "
                  + std::to_string(static_cast<std::int64_t>(record.date)));
    if (file)
        save();
}

double MoveRecords::newestDate(const std::string& name)
{
    return read(name).date;
}

void MoveRecords::noteDate(const std::string& name, double date)
{
    Record record = read(name);
    if (!(date > record.date))
        return;
    record.date = date;
    write(name, record);
}

bool MoveRecords::answersChallenges(const std::string& name)
{
    return read(name).answers;
}

void MoveRecords::noteAnswersChallenges(const std::string& name)
{
    Record record = read(name);
    if (record.answers)
        return;
    record.answers = true;
    write(name, record);
}

void MoveRecords::forget(const std::string& name)
{
    if (!defined(name))
        return;
    deleteKey(name);
    if (file)
        save();
}

} // namespace velloq
