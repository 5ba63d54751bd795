#include "destinations/moverecords.h"

#include "platform/text.h"

#include <cstdint>
#include <string_view>

namespace velloq {
namespace {

// A record reads "<0 or 1> <date>": whether the person answers challenges,
// then the newest date taken; " h" and the date last heard of the person
// after it, and " r" last when their replies prove the key, where an
// earlier build, reading the date's digits alone and looking for " r" at the
// end, passes over the rest.
constexpr char answersMark = '1';
constexpr std::string_view heardMark = " h";
constexpr std::string_view repliesMark = " r";

} // namespace

MoveRecords::MoveRecords(FolderItemRef recordsFile)
    : fileHash(std::move(recordsFile), "prefs")
{
    if (this->file)
        load();
}

MoveRecords::Record MoveRecords::read(const std::string& name) const
{
    Record record;
    const std::string value = theHash->lookup(name).textValue();
    if (value.size() < 2)
        return record;
    record.answers = value[0] == answersMark;
    record.date = text::leadingNumber(std::string_view(value).substr(2));
    if (const std::size_t heard = value.find(heardMark); heard != std::string::npos)
        record.heard = text::leadingNumber(std::string_view(value).substr(heard + heardMark.size()));
    record.replies = std::string_view(value).ends_with(repliesMark);
    return record;
}

void MoveRecords::write(const std::string& name, const Record& record)
{
    set(name, std::string(1, record.answers ? answersMark : '0') + " "
                  + std::to_string(static_cast<std::int64_t>(record.date))
                  + (record.heard > 0 ? std::string(heardMark) + std::to_string(static_cast<std::int64_t>(record.heard))
                                      : std::string())
                  + std::string(record.replies ? repliesMark : std::string_view()));
    if (file)
        save();
}

double MoveRecords::newestDate(const std::string& name) const
{
    return read(name).date;
}

void MoveRecords::noteDate(const std::string& name, double date)
{
    later(name, &Record::date, date);
}

double MoveRecords::heardDate(const std::string& name) const
{
    return read(name).heard;
}

void MoveRecords::noteHeard(const std::string& name, double date)
{
    later(name, &Record::heard, date);
}

void MoveRecords::later(const std::string& name, double Record::*date, double when)
{
    Record record = read(name);
    if (!(when > record.*date))
        return;
    record.*date = when;
    write(name, record);
}

bool MoveRecords::answersChallenges(const std::string& name) const
{
    return read(name).answers;
}

void MoveRecords::noteAnswersChallenges(const std::string& name)
{
    mark(name, &Record::answers, true);
}

bool MoveRecords::provesReplies(const std::string& name) const
{
    return read(name).replies;
}

void MoveRecords::noteProvesReplies(const std::string& name)
{
    mark(name, &Record::replies, true);
}

void MoveRecords::noteGivesNoReplyProof(const std::string& name)
{
    mark(name, &Record::replies, false);
}

void MoveRecords::mark(const std::string& name, bool Record::*flag, bool value)
{
    Record record = read(name);
    if (record.*flag == value)
        return;
    record.*flag = value;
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
