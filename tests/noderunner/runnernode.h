#pragma once
// One node as the node runner runs it: the running node (node/runningnode.h)
// listening on one loopback address, with its files in one data folder, the
// network password when one is given, and this object as its owner, which
// reports every event as a line on standard output (runneroutput.h). Around
// it the runner's test knobs: the driven clock, the second address and raw
// sends through the node.
//
// Commands, one per line, fields separated by TAB and escaped as the events
// fields are:
//   know  name ip [platform [flags]]   the person name is reachable at ip
//                                      (a platform beginning with "mac"
//                                      has files sent as MacBinary), with
//                                      the node flags ("s": a server)
//   know-off-line name ip              the person name is known at ip, off-line
//   ping  ip                           pings ip; "pinged ip name" when it ends
//   send  id names text [bundle]       a "msg" to the names (";" between
//                                      them), with the file as its bundle;
//                                      with a messenger, "mail" through its
//                                      store (no bundle), "message" with the
//                                      application's
//   attach id names text path...       a "msg" whose files and folders go as
//                                      a bundle that the node writes
//   mail  id names text path...        with a messenger: a send with the
//                                      files and folders as items, through
//                                      its store, as the user's send does
//   attach-as kind id names text path...  the same as a user's send of that
//                                      kind ("OXtype"), from this node ("orig")
//   advance ms                         moves the manual clock on
//   settle                             "settled" once no connection of the
//                                      node sends or receives and no
//                                      cooperative thread waits to run
//   bye                                "bye" to every available person
//   delname name                       the node's own notice that name was
//                                      deleted, to every available person
//   hello [count]                      UDP "hello" broadcasts (with --udp)
//   hello-to ip                        one UDP "hello" to ip alone
//   udp-bye                            a UDP "bye" broadcast
//   bonjour-close                      withdraws the DNS-SD service (with --bonjour)
//   bonjour-register                   announces the service again
//   password [text]                    the network password changes to text
//                                      (none without it), as the user's
//                                      change of it does
//   leave-second-address               the node no longer listens at its
//                                      --second-address, as when the machine
//                                      loses it
//   person name                        "person name ip 1|2 platform version flags",
//                                      then "other-password" when it is marked so,
//                                      or "person name" when unknown
//   rename old new                     with a server messenger: the user's
//                                      rename, told to every other listed name
//   delete name...                     with a server messenger: the user's
//                                      deletion, told to every listed name
//   push                               with a server messenger: the whole
//                                      name list to every available person
//   scanned                            with a server messenger: what a network
//                                      scan's end sets off (no scan is made)
//   set-port port                      the listening port changes, as the
//                                      user's change of it does
//   set-server 0|1                     the server flag is set or cleared, as
//                                      the user's change of it does
//   quit                               the quit road, as on SIGTERM
// Events:
//   ready address port                 listening
//   listen-error code
//   known name | added name | status name 1|2
//   started id dest | finished id dest error
//   message type from, then pair key value | bundle key path size, then end
//   pinged ip name                     name empty when nobody answered
//   name-in-use address                a peer refused this node's name: it
//                                      is in use at address
//   below-reserve from shortage        messages are refused while the data
//                                      folder is below its reserve (from
//                                      sent the one that set it off), told
//                                      once an hour at most
//   went-back kind name title          name's node no longer shows what it
//                                      showed (kind: framing-refused,
//                                      replies-unproven, bound-refused),
//                                      told as the user is
//   no-bundle id                       attach made no bundle
//   placed id path, then arrived id n  with --autosave: a received bundle
//                                      was unpacked, or its items placed as
//                                      they arrived, and its n top-level
//                                      items placed in the auto-save folder
//   kept path bytes                    with --autosave: a received item
//                                      that could not be placed is kept in
//                                      the data folder (then its alert);
//                                      at the start, each one kept before,
//                                      with its alert again
//   quitting, closed                   the quit road
//   alert text | fatal code | error text
//   bonjour browsing|not-browsing      after the start with --bonjour
//   log line                           a line of the log, when a log level is set
//   advanced ms                        the manual clock moved on
//   settled idle|busy                  nothing is under way; idle when nothing
//                                      was at the command either
//   done verb                          a discovery, control or setting command
//                                      was given
// Events of a messenger:
//   filed id folder | unfiled id folder    an envelope entered or left a folder
//   bundle-half id | bundle-whole id   the bundle of a message filed while it
//                                      was written holds half its bytes, or
//                                      is whole now (printed before the
//                                      writer goes on)
//   changed id status
//   message ... end                    as above, for every message it accepts
// Events of the application's messenger:
//   message ... end                    a message for the user arrived; with
//                                      --autosave, then placed and arrived
//   pulse-ended name                   a receipt or returned mail ended a pulse
//   delivery-failed to date cause      returned mail arrived (cause empty
//                                      when it gives none)
#include "runnerapplication.h"

#include "bundle/deflatechoice.h"
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "platform/clock.h"
#include "transport/qzsenderclient.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::noderunner {

class SecondAddress;

struct RunnerOptions {
    std::string address;
    // Another address the node listens on; empty: none.
    std::string secondAddress;
    // The node binds to every address of the machine, as the program does,
    // address standing only for where it is first: in a network namespace
    // that holds nothing but test addresses (noderunner.cpp checks).
    bool everyAddress = false;
    std::int32_t port = 0;
    std::filesystem::path dataFolder;
    std::string name;
    // Empty: no network password, the node sends plain.
    std::string password;
    std::int32_t logLevel = 0;
    // Discovery, through the server object: the UDP notifier starts with the
    // listener, DNS-SD once the listener listens.
    bool udp = false;
    bool bonjour = false;
    // Where received bundles are unpacked to; empty: they stay bundles.
    std::string autoSave;
    bool compress = false;
    // Above 0: the link toward every peer carries this many Mbit/s.
    std::int64_t linkMbps = 0;
    // The ways a compressed bundle of its sends may go: streamed only, for
    // a test of that road whatever this machine's pace.
    DeflateRoads roads = DeflateRoads::any;
    // Above 0: run a messenger that returns mail after this many seconds.
    double messengerReturnAfter = 0;
    // The messenger is a server messenger, which plans every message through
    // the server nodes it knows and relays for others when the node is a
    // server; with directToServer it sends every person it has seen through
    // a server.
    bool serverMessenger = false;
    // The messenger is the application's, which answers with return
    // receipts, sends "message" and returns it; it plans through servers too.
    bool appMessenger = false;
    bool directToServer = false;
    // The messenger's "routing" setting: the servers it sends through and
    // takes name lists from.
    std::string routing;
    // The node carries the server flag "s".
    bool server = false;
    // Time moves only on "advance".
    bool manualClock = false;
    // Seconds the node's clock runs ahead of the system's, as on a node
    // started again after that long: mail stored before is due at once.
    double clockAhead = 0;
    // The messenger refuses peers' messages when the disk reserve is not
    // free; without the check, only a write that fails refuses.
    bool roomCheck = true;
    // The arrival record's capacity; 0 for the messenger's own.
    std::size_t arrivalRecord = 0;
};

class RunnerNode : public NodeOwner, public QZsenderClient {
public:
    explicit RunnerNode(const RunnerOptions& options);
    ~RunnerNode() override;
    RunnerNode(const RunnerNode&) = delete;
    RunnerNode& operator=(const RunnerNode&) = delete;

    // Starts listening; "ready" or "listen-error" follows from the event loop.
    void start();
    void command(const std::string& line);
    // Says goodbye, waits for the goodbyes to go, aborts what is left, stops
    // listening and closes the node; then whenClosed runs. Once only.
    void quit(std::function<void()> whenClosed);

    // The owner's face: each event as its line.
    void itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths) override;
    void mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                      const std::string& items) override;
    // "kept", then the alert a person would see.
    void itemKept(const attachmentsStuff::keptItem& item) override;
    void nameInUse(const std::string& address) override;
    // "no-room", the sender, what the items take and where room is wanted.
    void noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                        const std::string& shortage) override;
    // "below-reserve", the sender and where room is wanted.
    void dataFolderBelowReserve(const std::string& from, const std::string& shortage) override;
    void personWentBack(GoingBackNotices::Kind kind, const std::string& name,
                        const GoingBackNotices::Notice& notice) override;
    bool quitting() const override { return quitting_; }
    void personStatusChanged(const std::string& name, const std::string& status) override;
    void personAdded(const std::string& name) override;
    void pulseChanged(bool sending, bool start, const std::string& name) override;
    void autoSaveFolderMade(const std::string& path) override;
    void listenFailed(std::int32_t code) override;
    void placing(std::uint64_t length) override;
    void messageReceived(const QZmessageRef& msg, const std::string& type) override;
    void messageAccepted(const QZmessageRef& msg) override;
    void messageForUser(const QZmessageRef& msg) override;
    void envelopeFiled(const QZenvelopeRef& envelope) override;
    void envelopeChanged(const QZenvelopeRef& envelope) override;
    void envelopeUnfiled(const std::string& messageID, std::int32_t folderID) override;

    // The raw sends' client.
    void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName, const std::string& error) override;
    void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName) override;

private:
    // The node's parts, for the runner's knobs.
    NodeAssembly& parts() { return NodeParts::of(*running_); }
    QZnode& node() { return parts().node(); }
    void know(const std::vector<std::string>& fields);
    void ping(const std::vector<std::string>& fields);
    void send(const std::vector<std::string>& fields);
    void advance(const std::vector<std::string>& fields);
    void settle();
    bool busy();
    // The "message" ... "end" lines of an accepted message.
    void emitMessage(QZmessage& msg, const std::string& type);
    void discoveryCommand(const std::vector<std::string>& fields);
    void person(const std::string& name);
    // rename, delete, push and scanned; "done verb" afterwards.
    void controlCommand(const std::vector<std::string>& fields);
    // set-port and set-server: the running node's own changes.
    void settingCommand(const std::vector<std::string>& fields);
    void attach(const std::vector<std::string>& fields, const std::string& kind = {});
    void mail(const std::vector<std::string>& fields);
    // The available person last seen at ip; empty when there is none.
    std::string availableNameAt(const std::string& ip);
    void finishQuit();

    RunnerOptions options_;
    // Installed before anything makes a timer.
    std::unique_ptr<ManualClock> clock_;
    std::unique_ptr<Clock> aheadClock_;
    RunnerApplication application_;
    std::unique_ptr<RunningNode> running_;
    std::shared_ptr<SecondAddress> secondAddress_;
    bool listenFailed_ = false;
    std::int32_t lastPingBatch_ = 0;
    std::vector<std::unique_ptr<QTimer>> pingWatches_;
    QTimer settleWatch_;
    bool quitting_ = false;
    QTimer goodbyeWatch_;
    QElapsedTimer goodbyeTime_;
    // The running node's wait for its goodbyes, in real time: a manual clock
    // stands still until the test moves it.
    std::int64_t goodbyeWaitMilliseconds_ = 0;
    std::function<void()> whenClosed_;
};

} // namespace velloq::noderunner
