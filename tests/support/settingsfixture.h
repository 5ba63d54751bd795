#pragma once
// What the settings tests share: a scratch folder, a stand-in application
// whose log lines are kept, the application's type-tag factory, and the
// identity of a file on disk, to tell whether it was written.
#include "foundation/logger.h"
#include "platform/folderitem.h"
#include "platform/text.h"
#include "support/capturedlog.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace velloq::testing {

// Which write made the file: every save replaces it by a new one.
struct FileStamp {
    ino_t inode = 0;
    long long modified = 0;

    static FileStamp of(const std::filesystem::path& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return {};
        return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    bool operator==(const FileStamp&) const = default;
};

// Sets an environment variable for the life of the object and then puts
// back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline unsigned modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() { app.log = &log; }

    FolderItemRef folder() const { return std::make_shared<FolderItem>(scratch.path()); }

    ScratchFolder scratch;
    TestApplication app;
    CapturedLog log{9};
};

} // namespace velloq::testing
