#pragma once
// The settings of a running node (node/runningnode.h) that a test or a
// benchmark runs in its own process on one loopback address and port: its
// files in a folder of its own, no cipher, nothing compressed, no messenger
// unless the caller names one.
#include "node/nodesettings.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloq::testing {

inline NodeSettings loopbackNodeSettings(const std::string& name, const std::string& address, std::int32_t port,
                                         const std::filesystem::path& folder)
{
    NodeSettings settings;
    settings.name = name;
    settings.version = "1.0";
    settings.dataFolder = FolderItem(folder);
    settings.port = port;
    settings.address = address;
    settings.useEncryption = false;
    settings.compress = false;
    settings.messenger = NodeSettings::Messenger::none;
    return settings;
}

} // namespace velloq::testing
