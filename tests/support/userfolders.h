#pragma once
// Fresh per-user folders for an application that starts in a test: its
// settings, data, runtime and home folders in a scratch folder of the
// test's own, named through the environment for the life of the object;
// and the user who answers the welcome window with a name.
#include "settings/welcomeprompt.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"

#include <filesystem>
#include <string>
#include <utility>

namespace velloq::testing {

// The welcome window of a user who answers with a name, "Ann Lee" unless told.
class NamingWelcome : public WelcomePrompt {
public:
    explicit NamingWelcome(std::string answer = "Ann Lee")
        : answer_(std::move(answer))
    {
    }
    bool init(std::string& name) override
    {
        name = answer_;
        return true;
    }

private:
    std::string answer_;
};

struct FreshUserFolders {
    FreshUserFolders()
    {
        std::filesystem::create_directories(scratch / "run");
        std::filesystem::permissions(scratch / "run", std::filesystem::perms::owner_all);
    }

    ScratchFolder scratch;
    const ScopedEnvironment config{"XDG_CONFIG_HOME", (scratch / "config").string()};
    const ScopedEnvironment data{"XDG_DATA_HOME", (scratch / "data").string()};
    const ScopedEnvironment runtime{"XDG_RUNTIME_DIR", (scratch / "run").string()};
    const ScopedEnvironment home{"HOME", (scratch / "home").string()};
};

} // namespace velloq::testing
