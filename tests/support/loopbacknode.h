#pragma once
// The parameters of a node that a test runs in its own process on one
// loopback address and port: its files in a folder of its own, mail to its
// own name through its own listener, nothing compressed.
#include "platform/folderitem.h"
#include "transport/qznodeparameters.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloq::testing {

// Also makes the folder's attachments folder, which the node expects.
inline QZnodeParameters loopbackNodeParameters(const std::string& name, const std::string& version,
                                               const std::string& address, std::int32_t port,
                                               const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "attachments");
    QZnodeParameters parameters(name, version);
    parameters.port = port;
    parameters.localAddress = address;
    parameters.realSendToSelf = true;
    parameters.useCompression = false;
    parameters.placeFilesIn(FolderItem(folder));
    return parameters;
}

} // namespace velloq::testing
