/*
 * Moves the calling thread into a new network namespace and sets up loopback and a veth pair
 * there, with the given address on one end. The steps run in order and the first failure ends
 * them, leaving its reason in the failure field of the result.
 */
#include "privatenetwork.h"

#include "support/toolrun.h"

#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace velloq::testing::discovery {
namespace {

bool ip(const QStringList& arguments, std::string& output)
{
    const ToolRun run = runTool("ip", arguments);
    // An exit code below zero means the tool gave none, so the message says that ip itself did not
    // run.
    output = run.exitCode < 0 ? "ip did not run: " + run.output : run.output;
    return run.succeeded();
}

} // namespace

PrivateNetwork enterPrivateNetwork(const std::string& address)
{
    PrivateNetwork network;
    network.address = address;
    network.interface = "vqd" + std::to_string(::getpid() % 100000);
    if (::geteuid() != 0) {
        network.failure = "network namespaces need root";
        return network;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        network.failure = std::string("network namespaces cannot be made here: ") + std::strerror(errno);
        return network;
    }
    const QString name = QString::fromStdString(network.interface);
    std::string output;
    // Both veth ends stay in this namespace, and both are brought up because an end has a carrier
    // only while its peer is up.
    if (!ip({"link", "set", "lo", "up"}, output)
        || !ip({"link", "add", name, "type", "veth", "peer", "name", name + "p"}, output)
        || !ip({"addr", "add", QString::fromStdString(address) + "/24", "brd", "+", "dev", name}, output)
        || !ip({"link", "set", name, "up"}, output) || !ip({"link", "set", name + "p", "up"}, output)) {
        network.failure = "the private network could not be set up: " + output;
        return network;
    }
    network.interfaceIndex = static_cast<unsigned>(QNetworkInterface::interfaceIndexFromName(name));
    return network;
}

} // namespace velloq::testing::discovery
