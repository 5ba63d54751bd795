#pragma once
// What the fuzz targets and their seed makers share: the report of a
// finding, the application that takes the fatal reporter's calls as
// findings, a run's scratch folder, and a seed maker's command line.
#include "foundation/application.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace velloq::fuzzing {

// Ends the run with what was found; libFuzzer keeps the input that did it.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::abort();
}

// Nothing a peer sends may end in the fatal reporter: its message box and
// its quit are findings. A caution alert, as a skipped item brings, is none.
class FuzzApplication : public Application {
public:
    logger* theLog() override { return nullptr; }
    bool quitting() const override { return false; }
    void quit(int exitCode) override { fail("the fatal reporter quit the program with " + std::to_string(exitCode)); }
    void showMessageBox(const std::string& text) override { fail("the fatal reporter showed: " + text); }
    int runStandardAlert(const StandardAlert& alert) override { return alert.whichIsDefaultButton; }
};

// The run's scratch folder; empty until makeScratchFolder.
inline std::filesystem::path& scratchFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// Makes the run's scratch folder in the system's temporary folder, its name
// beginning with prefix; it goes when the run ends.
inline void makeScratchFolder(const std::string& prefix)
{
    std::string folder = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(folder.data()))
        fail("cannot make a scratch folder in " + std::filesystem::temp_directory_path().string());
    scratchFolder() = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder(), ignored);
    });
}

// The start of every fuzz target: the fatal reporter's calls go to the
// FuzzApplication, and the run gets its scratch folder.
inline void startRun(const std::string& scratchPrefix)
{
    static FuzzApplication application;
    setApp(&application);
    makeScratchFolder(scratchPrefix);
}

// A seed maker's main: writeSeeds fills the folder named on the command
// line, made when missing.
inline int seedMakerMain(int argc, char** argv, const std::function<void(const std::filesystem::path&)>& writeSeeds)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        writeSeeds(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot write the seeds into %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
    return 0;
}

} // namespace velloq::fuzzing
