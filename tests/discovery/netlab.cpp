/*
 * Builds a test network out of processes: the constructor starts a hub holder in a network
 * namespace and makes a bridge there, and addNode starts a holder per node and ties it to the
 * bridge with a veth pair. Commands reach a namespace through nsenter and the holder's pid, once
 * that holder has left the test's own namespaces. startDNSSD gives a node its own D-Bus daemon and
 * avahi-daemon, and the bus path it stores decides the environment of programs started there.
 * Set-up failures are kept in failure_, after which addNode makes no further nodes.
 */
#include "netlab.h"

#include "platform/streams.h"
#include "support/toolrun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace velloq::testing::discovery {
namespace {

// Runs a program to its end; true when it exited with 0. What it printed
// goes to output, when asked.
bool runProgram(const std::vector<std::string>& command, std::string* output = nullptr)
{
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    const ToolRun run = runTool(QString::fromStdString(command.front()), arguments);
    if (output)
        *output = run.output;
    return run.succeeded();
}

// Whether the process has left the test's namespaces (unshare has run):
// before that, entering its namespaces would enter the test's own.
bool inNamespacesOfItsOwn(std::int64_t pid, bool mounts)
{
    std::error_code error;
    const std::string process = "/proc/" + std::to_string(pid) + "/ns/";
    for (const char* kind : {"net", "mnt"}) {
        if (std::string(kind) == "mnt" && !mounts)
            continue;
        const auto theirs = std::filesystem::read_symlink(process + kind, error);
        // The links read like net:[4026531840], and equal text means the same namespace. The first
        // error test covers the other process's link; the last one covers the test's own link,
        // which is read in between. A process that is gone therefore counts as not ready.
        if (error || theirs == std::filesystem::read_symlink(std::string("/proc/self/ns/") + kind, error) || error)
            return false;
    }
    return true;
}

// unshare keeps its pid when it turns into the command it was given, so the pid is known at once
// but stays in the test's namespaces for a moment. Callers wait here before they use it.
bool waitForNamespaces(std::int64_t pid, bool mounts)
{
    return processEventsUntil([&] { return inNamespacesOfItsOwn(pid, mounts); });
}

// Looks in four fixed folders and not in PATH, so a tool installed elsewhere counts as missing.
bool hasProgram(const std::string& name)
{
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((std::string(folder) + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

std::string NetLab::unavailableReason(bool dnssd)
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    std::vector<std::string> tools = {"unshare", "nsenter", "ip", "sleep"};
    if (dnssd)
        tools.insert(tools.end(), {"avahi-daemon", "dbus-daemon", "mount"});
    for (const std::string& tool : tools)
        if (!hasProgram(tool))
            return tool + " is not installed";
    // Being root with the tools at hand is not enough, as a container may still refuse, so the
    // real operations are tried. Each trial runs under unshare, and its probe interfaces vanish
    // with that process.
    std::string output;
    if (!runProgram({"unshare", "-n", "-m", "ip", "link", "add", "probe0", "type", "veth", "peer", "name", "probe1"},
                    &output))
        return "network namespaces cannot be made here: " + output;
    if (!runProgram({"unshare", "-n", "ip", "link", "add", "probe0", "type", "bridge"}, &output))
        return "bridges cannot be made here: " + output;
    if (dnssd && !runProgram({"unshare", "-m", "mount", "-t", "tmpfs", "tmpfs", "/run"}, &output))
        return "a private /run cannot be mounted here: " + output;
    return {};
}

// The remainder keeps the tag to five digits, because Linux allows 15 characters in an interface
// name. Pid 1234567 gives the tag 34567, the bridge vqb34567 and, for the first node, vqn34567a
// with vqh34567a as its hub side.
NetLab::NetLab(const std::filesystem::path& folder)
    : folder_(folder)
    , tag_(std::to_string(::getpid() % 100000))
    , bridge_("vqb" + tag_)
{
    std::filesystem::create_directories(folder_);
    // The sleeping process is what keeps the namespace in being, so a lab lasts an hour at the
    // longest.
    hub_ = std::make_unique<LabProcess>("unshare", std::vector<std::string>{"-n", "sleep", "3600"});
    if (!hub_->started()) {
        fail("the hub namespace did not start");
        return;
    }
    if (!waitForNamespaces(hub_->pid(), false)) {
        fail("the hub namespace was not made");
        return;
    }
    if (!runIn(hub_->pid(), false, {"ip", "link", "set", "lo", "up"})
        || !runIn(hub_->pid(), false, {"ip", "link", "add", bridge_, "type", "bridge"})
        || !runIn(hub_->pid(), false, {"ip", "link", "set", bridge_, "up"}))
        fail("the bridge " + bridge_ + " could not be made");
}

NetLab::~NetLab()
{
    // Daemons first, then the holders; the namespaces, veths and the
    // bridge go with their last process.
    for (Node& node : nodes_) {
        node.avahi.reset();
        node.dbus.reset();
    }
    for (Node& node : nodes_)
        node.holder.reset();
    hub_.reset();
}

bool NetLab::fail(const std::string& what)
{
    // The first reason is kept, since later failures tend to follow from it. The result is false
    // in every case, so that callers can return fail(...) directly.
    if (failure_.empty())
        failure_ = what;
    return false;
}

bool NetLab::runIn(std::int64_t pid, bool mounts, const std::vector<std::string>& command)
{
    // Never in the test's own namespaces.
    if (!inNamespacesOfItsOwn(pid, mounts))
        return false;
    std::vector<std::string> full = {"nsenter", "-t", std::to_string(pid), "-n"};
    // Without this the command sees the files of the test's own mount namespace, which is all that
    // the ip commands need.
    if (mounts)
        full.push_back("-m");
    full.push_back("--");
    full.insert(full.end(), command.begin(), command.end());
    return runProgram(full);
}

bool NetLab::run(int node, const std::vector<std::string>& command)
{
    // The hub has no mount namespace of its own, so only its network is entered. A node index past
    // the end gives false here, where the methods using nodes_.at throw.
    if (node < 0)
        return hub_ && runIn(hub_->pid(), false, command);
    return node < static_cast<int>(nodes_.size()) && runIn(nodes_[node].holder->pid(), true, command);
}

std::string NetLab::hubSideName(int index) const
{
    return "vqh" + tag_ + static_cast<char>('a' + index);
}

bool NetLab::cable(int node, bool in)
{
    return node >= 0 && node < static_cast<int>(nodes_.size())
           && run(-1, {"ip", "link", "set", hubSideName(node), in ? "up" : "down"});
}

int NetLab::addNode(int host, const std::string& subnet)
{
    if (!failure_.empty())
        return -1;
    const int index = static_cast<int>(nodes_.size());
    Node node;
    node.address = subnet + std::to_string(host);
    node.interface = "vqn" + tag_ + static_cast<char>('a' + index);
    const std::string hubSide = hubSideName(index);
    node.holder = std::make_unique<LabProcess>("unshare", std::vector<std::string>{"-n", "-m", "sleep", "3600"});
    const std::int64_t pid = node.holder->pid();
    // Stored before it is set up, so that the holder has an owner whichever step fails. The pid
    // was read before the move, and name refers to the stored node, which stays in place because
    // nothing is added below.
    nodes_.push_back(std::move(node));
    const std::string& name = nodes_.back().interface;
    if (!waitForNamespaces(pid, true) || !runIn(pid, false, {"ip", "link", "set", "lo", "up"})
        || !runIn(hub_->pid(), false,
                  {"ip", "link", "add", hubSide, "type", "veth", "peer", "name", name, "netns", std::to_string(pid)})
        || !runIn(hub_->pid(), false, {"ip", "link", "set", hubSide, "master", bridge_, "up"})
        || !runIn(pid, false, {"ip", "addr", "add", nodes_.back().address + "/24", "brd", "+", "dev", name})
        || !runIn(pid, false, {"ip", "link", "set", name, "up"})) {
        fail("the namespace for " + nodes_.back().address + " could not be made");
        return -1;
    }
    return index;
}

bool NetLab::startDNSSD(int index)
{
    Node& node = nodes_.at(index);
    const std::int64_t pid = node.holder->pid();
    const std::string name = "node" + std::to_string(index);
    // From here on environment() names this bus, so it is set before any daemon starts. The lab
    // folder must lie outside /run, or the tmpfs mounted below would hide the socket and both
    // config files.
    node.bus = (folder_ / (name + ".bus")).string();
    const std::filesystem::path busConfig = folder_ / (name + "-bus.conf");
    writeFileAtomically(busConfig,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>system</type><listen>unix:path="
                            + node.bus
                            + "</listen><auth>EXTERNAL</auth>\n"
                              "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                              "</policy></busconfig>\n");
    // The tag and letter give each node a host name of its own, and the daemon is held to the
    // node's veth interface.
    writeFileAtomically(avahiConfig(index), "[server]\nhost-name=vq" + tag_ + static_cast<char>('a' + index)
                                         + "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + node.interface
                                         + "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                           "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    // The daemon keeps its pid file and socket under /run: a tmpfs of this
    // mount namespace alone, which also hides the machine's own bus.
    if (!runIn(pid, true, {"sh", "-c", "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon"}))
        return fail("no private /run for " + node.address);
    // --nofork keeps the daemon as the process LabProcess started, so that its end and its
    // standard error can be followed.
    node.dbus = startIn(index, {"dbus-daemon", "--config-file=" + busConfig.string(), "--nofork", "--nopidfile"});
    // The socket file appears once the bus listens; avahi-daemon connects to it on starting and so
    // has to come after.
    if (!processEventsUntil([&] { return std::filesystem::exists(node.bus); }))
        return fail("the private bus of " + node.address + " did not start: " + node.dbus->errors());
    return startAvahi(index);
}

std::unique_ptr<LabProcess> NetLab::startIn(int index, const std::vector<std::string>& command) const
{
    std::vector<std::string> arguments = {"-t", std::to_string(nodes_.at(index).holder->pid()), "-n", "-m", "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return std::make_unique<LabProcess>("nsenter", arguments, environment(index));
}

bool NetLab::startAvahi(int index)
{
    Node& node = nodes_.at(index);
    // A new LabProcess starts with empty error text, so the startup line of an earlier daemon
    // cannot satisfy the wait below.
    node.avahi = startIn(
        index, {"avahi-daemon", "-f", avahiConfig(index).string(), "--no-drop-root", "--no-chroot", "--no-rlimits"});
    if (node.avahi->waitForError("Server startup complete", eventTimeoutMs))
        return true;
    return fail("avahi-daemon did not start for " + node.address + ": " + node.avahi->errors());
}

bool NetLab::restartAvahi(int index)
{
    Node& node = nodes_.at(index);
    // This only waits for the old daemon and does not end it: without killAvahi or an exit of its
    // own before, the wait runs out and the restart fails.
    if (node.avahi && !processEventsUntil([&] { return !node.avahi->running(); }))
        return fail("the avahi-daemon of " + node.address + " still runs");
    return startAvahi(index);
}

std::filesystem::path NetLab::avahiConfig(int index) const
{
    return folder_ / ("node" + std::to_string(index) + "-avahi.conf");
}

std::vector<std::string> NetLab::enter(int index) const
{
    return {"nsenter", "-t", std::to_string(nodes_.at(index).holder->pid()), "-n", "-m", "--"};
}

std::vector<std::string> NetLab::environment(int index) const
{
    const Node& node = nodes_.at(index);
    // A node without startDNSSD has no bus path, and its programs keep the environment they
    // inherit.
    if (node.bus.empty())
        return {};
    return {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + node.bus, "AVAHI_COMPAT_NOWARN=1"};
}

std::string NetLab::joinNetwork(int index) const
{
    const Node& node = nodes_.at(index);
    const std::string space = "/proc/" + std::to_string(node.holder->pid()) + "/ns/net";
    const int descriptor = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "cannot open " + space + ": " + std::strerror(errno);
    const int joined = ::setns(descriptor, CLONE_NEWNET);
    // Saved at once, because close may change errno before the message is built.
    const int error = errno;
    ::close(descriptor);
    if (joined != 0)
        return "cannot join " + space + ": " + std::strerror(error);
    for (const std::string& variable : environment(index)) {
        const std::size_t equals = variable.find('=');
        ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    return {};
}

std::string NetLab::address(int index) const
{
    return nodes_.at(index).address;
}

std::string NetLab::interfaceName(int index) const
{
    return nodes_.at(index).interface;
}

void NetLab::killAvahi(int index)
{
    Node& node = nodes_.at(index);
    // SIGKILL leaves the daemon no chance to withdraw what it published. The call returns without
    // waiting; restartAvahi waits for the end.
    if (node.avahi && node.avahi->running())
        ::kill(static_cast<pid_t>(node.avahi->pid()), SIGKILL);
}

} // namespace velloq::testing::discovery
