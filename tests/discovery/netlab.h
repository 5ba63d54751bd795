#pragma once
// A small network of the test's own: a hub namespace holding a bridge, and
// one network namespace per node joined to it by a veth pair, on the test
// subnet 198.18.0.0/24 (198.18.0.<host>). Nothing is made in the namespace
// the test runs in, and nothing is named globally (no "ip netns"): each
// namespace is held by a process, and every interface name carries a tag of
// the test process, so that runs side by side never meet. A node namespace
// can run a private D-Bus system bus and avahi-daemon, in a mount namespace
// whose /run is a tmpfs, so that neither the machine's own bus nor its own
// daemon is ever touched. Everything goes with the lab, by process id.
#include "labprocess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

class NetLab {
public:
    // Why namespaces cannot be made here (not root, a tool missing, the
    // kernel refusing); empty when they can. dnssd: the daemons too.
    static std::string unavailableReason(bool dnssd);

    explicit NetLab(const std::filesystem::path& folder);
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // A namespace with the address 198.18.0.<host>/24 (or the given subnet
    // prefix) on the bridge; its index, or -1 with failure() set.
    int addNode(int host, const std::string& subnet = "198.18.0.");
    // Starts the node's private bus and avahi-daemon; false with failure() set.
    bool startDNSSD(int node);
    // Pulls the node's cable at the switch (its port on the bridge goes
    // down) or puts it back: the node's own interface stays up and keeps
    // its address, as when a cable or a Wi-Fi link drops for a while.
    bool cable(int node, bool in);
    // Runs a command in the node's namespaces (hub for -1); true when it succeeded.
    bool run(int node, const std::vector<std::string>& command);

    // The program and arguments that start a program inside the node's
    // namespaces, and the environment that points it at the node's bus.
    std::vector<std::string> enter(int node) const;
    std::vector<std::string> environment(int node) const;
    std::string address(int node) const;
    std::string interfaceName(int node) const;
    // The node's port on the bridge, in the hub.
    std::string hubSideName(int node) const;
    // Moves the calling thread into the node's network namespace and points
    // the process's D-Bus clients at the node's bus, for nodes in the test's
    // own process; empty, or what failed. For the rest of the process (CTest
    // runs every test case in a process of its own; libdbus reads the bus's
    // address once). Threads started before stay where they are; after it,
    // the node's namespace is the test's own, and run() refuses it.
    std::string joinNetwork(int node) const;
    // Ends the node's avahi-daemon, as a crash would.
    void killAvahi(int node);
    // Starts the node's avahi-daemon again once it has ended, as a restart
    // does; false with failure() set.
    bool restartAvahi(int node);

    const std::string& failure() const { return failure_; }

private:
    struct Node {
        std::string address;
        std::string interface;
        std::string bus;
        std::unique_ptr<LabProcess> holder;
        std::unique_ptr<LabProcess> dbus;
        std::unique_ptr<LabProcess> avahi;
    };

    bool runIn(std::int64_t pid, bool mounts, const std::vector<std::string>& command);
    // A program in the node's network and mount namespaces, on its bus.
    std::unique_ptr<LabProcess> startIn(int node, const std::vector<std::string>& command) const;
    bool startAvahi(int node);
    std::filesystem::path avahiConfig(int node) const;
    bool fail(const std::string& what);

    std::filesystem::path folder_;
    std::string tag_;
    std::string bridge_;
    std::unique_ptr<LabProcess> hub_;
    std::vector<Node> nodes_;
    std::string failure_;
};

} // namespace velloq::testing::discovery
