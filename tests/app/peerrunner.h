#pragma once
// A node runner that plays a peer of the application under test: its name,
// its loopback address, the test's port and its data folder.
#include "support/runnerprocess.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloq::testing {

inline RunnerSettings peerRunner(const std::string& name, const std::string& address, std::int32_t port,
                                 const std::filesystem::path& dataFolder)
{
    RunnerSettings settings;
    settings.name = name;
    settings.address = address;
    settings.port = port;
    settings.dataFolder = dataFolder;
    return settings;
}

} // namespace velloq::testing
