#include "destinations/moverecords.h"

#include "platform/text.h"

#include <cstdint>
#include <string_view>

namespace velloq {
namespace {

// A record reads "<0 or 1> <date>": whether the person answers challenges,
// then the newest date taken; " h" and the date last heard of the person
// after it, " b" when their node takes bound blocks, " s" when their
// messages came in bound blocks, " n" and " m" the same of blocks bound to
// their receiver, " g" when their node takes those sealed with AES-256-GCM,
// and " r" last when their replies prove the key, where an earlier build,
// reading the date's digits alone and looking for " r" at the end, passes
// over the rest; the builds before this one read the marks they know
// wherever they stand and pass over the others. An earlier build that
// writes the record again drops the marks it does not know.
constexpr char answersMark = '1';
constexpr std::string_view heardMark = " h";
constexpr std::string_view takesBoundMark = " b";
constexpr std::string_view sendsBoundMark = " s";
constexpr std::string_view takesReceiverBoundMark = " n";
constexpr std::string_view sendsReceiverBoundMark = " m";
constexpr std::string_view takesGcmMark = " g";
constexpr std::string_view repliesMark = " r";

// Whether the marks after the date hold mark, a space and a letter, whole.
bool holds(std::string_view value, std::string_view mark)
{
    for (std::size_t at = value.find(mark); at != std::string_view::npos; at = value.find(mark, at + 1))
        if (at + mark.size() == value.size() || value[at + mark.size()] == ' ')
            return true;
    return false;
}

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
    record.takesBound = holds(value, takesBoundMark);
    record.sendsBound = holds(value, sendsBoundMark);
    record.takesReceiverBound = holds(value, takesReceiverBoundMark);
    record.sendsReceiverBound = holds(value, sendsReceiverBoundMark);
    record.takesGcm = holds(value, takesGcmMark);
    record.replies = std::string_view(value).ends_with(repliesMark);
    return record;
}

void MoveRecords::write(const std::string& name, const Record& record)
{
    set(name, std::string(1, record.answers ? answersMark : '0') + " "
                  + std::to_string(static_cast<std::int64_t>(record.date))
                  + (record.heard > 0 ? std::string(heardMark) + std::to_string(static_cast<std::int64_t>(record.heard))
                                      : std::string())
                  + std::string(record.takesBound ? takesBoundMark : std::string_view())
                  + std::string(record.sendsBound ? sendsBoundMark : std::string_view())
                  + std::string(record.takesReceiverBound ? takesReceiverBoundMark : std::string_view())
                  + std::string(record.sendsReceiverBound ? sendsReceiverBoundMark : std::string_view())
                  + std::string(record.takesGcm ? takesGcmMark : std::string_view())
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

bool MoveRecords::takesBound(const std::string& name) const
{
    return read(name).takesBound;
}

void MoveRecords::noteTakesBound(const std::string& name)
{
    mark(name, &Record::takesBound, true);
}

bool MoveRecords::sendsBound(const std::string& name) const
{
    return read(name).sendsBound;
}

void MoveRecords::noteSendsBound(const std::string& name)
{
    mark(name, &Record::sendsBound, true);
}

bool MoveRecords::takesReceiverBound(const std::string& name) const
{
    return read(name).takesReceiverBound;
}

void MoveRecords::noteTakesReceiverBound(const std::string& name)
{
    mark(name, &Record::takesReceiverBound, true);
}

bool MoveRecords::sendsReceiverBound(const std::string& name) const
{
    return read(name).sendsReceiverBound;
}

void MoveRecords::noteSendsReceiverBound(const std::string& name)
{
    mark(name, &Record::sendsReceiverBound, true);
}

bool MoveRecords::takesGcm(const std::string& name) const
{
    return read(name).takesGcm;
}

void MoveRecords::noteTakesGcm(const std::string& name, bool takes)
{
    mark(name, &Record::takesGcm, takes);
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
