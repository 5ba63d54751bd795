/*
 * Lets readers find a file still being written by its path and wait for more of it. The writer
 * calls begin(), then grew() as bytes arrive, until written_ reaches length_; fail(), replaced()
 * or destruction end it sooner. Readers use find() and whenChanged(). The end of a growing file
 * goes through end(), which drops its record and wakes the waiters.
 */
#include "platform/growingfile.h"

#include "platform/exceptions.h"

#include <map>
#include <utility>

namespace velloq {
namespace {

// The files that grow, by their absolute path. The writer holds each; the
// record only finds it.
std::map<std::string, std::weak_ptr<GrowingFile>>& growing()
{
    static std::map<std::string, std::weak_ptr<GrowingFile>> files;
    return files;
}

// Different spellings must give one key: "a//b" and "a/b" do.
std::string keyOf(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

} // namespace

GrowingFile::GrowingFile(std::string path, std::int64_t length)
    : path_(std::move(path))
    , length_(length)
{
}

GrowingFile::~GrowingFile()
{
    if (state_ == State::Growing)
        end(State::Failed);
}

std::shared_ptr<GrowingFile> GrowingFile::begin(const std::filesystem::path& path, std::int64_t length)
{
    std::shared_ptr<GrowingFile> file(new GrowingFile(keyOf(path), length));
    // With no bytes to come the file is whole at once and is not recorded, so find() does not
    // answer it.
    if (length <= 0)
        file->state_ = State::Whole;
    else
        growing()[file->path_] = file;
    return file;
}

std::shared_ptr<GrowingFile> GrowingFile::find(const std::filesystem::path& path)
{
    const auto at = growing().find(keyOf(path));
    return at == growing().end() ? nullptr : at->second.lock();
}

void GrowingFile::grew(std::int64_t count)
{
    if (state_ != State::Growing || count <= 0)
        return;
    // Checked before anything changes, so a refused count leaves written_ as it was.
    if (count > length_ - written_)
        throw RuntimeException("the growing file " + path_ + " was given " + std::to_string(written_ + count)
                               + " bytes of its " + std::to_string(length_));
    written_ += count;
    if (written_ == length_)
        end(State::Whole);
    else
        wakeAll();
}

void GrowingFile::fail()
{
    if (state_ == State::Growing)
        end(State::Failed);
}

void GrowingFile::replaced()
{
    if (state_ == State::Growing)
        end(State::Replaced);
}

bool GrowingFile::isAt(const std::filesystem::path& path) const
{
    return path_ == keyOf(path);
}

void GrowingFile::whenChanged(std::function<void()> wake)
{
    // After the end no change would come to wake it, so it is called at once, before this returns.
    if (state_ != State::Growing)
        wake();
    else
        waiting_.push_back(std::move(wake));
}

// Also runs from the destructor, where the weak pointer has expired and can no longer be compared
// with this.
void GrowingFile::end(State state)
{
    // Set before the wakes, so that they see the final state and one that waits again is called at
    // once.
    state_ = state;
    // Another file may have begun at the same path since.
    if (const auto at = growing().find(path_);
        at != growing().end() && (at->second.expired() || at->second.lock().get() == this))
        growing().erase(at);
    wakeAll();
}

void GrowingFile::wakeAll()
{
    // A wake may wait again: it goes to the next round.
    for (const auto& wake : std::exchange(waiting_, {}))
        wake();
}

} // namespace velloq
