#pragma once
// The listening side of a node: the TCP listener that accepts message
// connections, the UDP notifier that sends and hears "hello" and "bye", and
// the Bonjour handler that announces the node and browses for the others. It
// makes and drops all three itself, hands every accepted connection to a
// receiving connection, and has the listener and the notifier start again
// some seconds after an error. A network scan reaches the notifier and the
// Bonjour handler through it.
//
// While it listens, the server watches this machine's addresses: once the
// machine holds an address it did not hold before, the node says where it is
// now at once (a UDP hello, its DNS-SD service announced anew and a new
// browse), so that peers who knew it elsewhere ping it there; only their
// move rule moves it. The server is the node's seeker (PeerPresence::
// lookFor): a person whom a delivery found nowhere is resolved anew through
// DNS-SD while it is in use, and asked for with a UDP hello while UDP is,
// which every node that hears it answers with a ping: one who moved answers
// from the new address.
//
// The running node (node/runningnode.h) makes one server right after the node
// and keeps it for the whole run, owned by a shared pointer (the listener
// reaches it through a weak one); the node outlives it.
#include "discovery/bonjouradapters.h"
#include "discovery/qzbonjourhandler.h"
#include "discovery/qzscanreceiver.h"
#include "discovery/udpnotifierholder.h"
#include "platform/dictionary.h"
#include "platform/object.h"
#include "platform/ownaddresswatch.h"
#include "transport/endpoint.h"
#include "transport/kw5listener.h"
#include "transport/personseeker.h"
#include "transport/qznodecipher.h"
#include "transport/starter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class QZnode;
class avahiConnection;

class QZserver : public Object,
                 public listenerClient,
                 public QZscanReceiver,
                 public PersonSeeker,
                 public std::enable_shared_from_this<QZserver> {
public:
    // Seconds until a listener that failed listens again; the longer delay
    // while the last scan found no local address.
    static constexpr std::int32_t listenerRestartDelaySeconds = 10;
    static constexpr std::int32_t badLocalIPRestartDelaySeconds = 60;

    // Keeps the settings and becomes the node's seeker; starts nothing.
    QZserver(std::int32_t listenPort, QZnode& serverNode, bool withUDP, bool withBonjour);
    // Drops the listener, the notifier and the Bonjour handler and ends the
    // receiving connections still open.
    ~QZserver() override;

    // Starts or stops the notifier when the flag differs from useUDP, and
    // keeps it.
    void setUseUDP(bool flag);
    // Starts or stops Bonjour when the flag differs from useBonjour, and
    // keeps it, also when the start found Bonjour unusable.
    void setUseBonjour(bool flag);

    // Starts the listener, and the notifier when useUDP, and watches the
    // machine's addresses. Not Bonjour.
    void startListening();
    // Stops the listener (the object stays for the next start), closes the
    // notifier, closes Bonjour when useBonjour and stops watching addresses.
    void stopListening();
    // Stops the listener, says "bye" through a running notifier, then
    // stopListening. At quit and before sleep.
    void close();
    // Later connections join a new set; those made before keep the old one,
    // which the server still ends when it goes.
    void stopReceives();

    // Makes the Bonjour handler unless one exists; with onlyIfEnabled, only
    // when useBonjour. A system without usable DNS-SD sets noBonjour and
    // clears useBonjour.
    void startBonjour(bool onlyIfEnabled);
    // Announces the node again (its name or flags changed), while Bonjour
    // is in use and running.
    void registerBonjour();
    // The node takes the network password as it now stands, and announces
    // itself again: a UDP hello, its DNS-SD service anew and a new browse.
    // Peers that marked it for another password check it on hearing it, as
    // it checks those it marked among the services it browses.
    void takeNetworkPassword(QZnodeCipher cipher);
    // The machine holds addresses it did not hold before: the node
    // announces itself again, as above.
    void ownAddressesGained(const std::vector<std::string>& addresses);
    // Looks for the person: their DNS-SD service resolved anew while Bonjour
    // is in use, a UDP hello while UDP is (UDPnotifier::sendSeekingHello).
    void seek(const std::string& name) override;

    // The listener's local address; empty before the first start.
    std::string getLocalIPaddress() override;
    QZbonjourHandler* scanBonjourHandler() override;
    UDPnotifier* scanUDPnotifier() override;

    void listenerClose() override;
    void listenerBound() override;
    // Makes a receiving connection for ep, which lives while it is in receiveQ.
    void listenerNewConnection(const endpointRef& ep) override;
    // Has the failed listener listen again after a delay; another listener's
    // error is ignored.
    void listenerError(std::int32_t code, const std::shared_ptr<listener>& l) override;

    // The listening port.
    std::int32_t listenPort() const { return port; }
    // Keeps the port for the next startListening; the application sets it
    // when the listening port setting changes, between stopListening and
    // startListening.
    void setListenPort(std::int32_t newPort) { port = newPort; }
    bool usesUDP() const { return useUDP; }
    bool usesBonjour() const { return useBonjour; }
    // A start found DNS-SD unusable here; stays so for the run.
    bool bonjourUnusable() const { return noBonjour; }
    // Where the Bonjour handler gets its adapters; nullptr: the system's
    // DNS-SD calls, over the server's own connection to the Avahi daemon.
    // Takes effect at the next start of Bonjour.
    void setBonjourAdapters(std::shared_ptr<bonjourAdapterFactory> adapters) { bonjourAdapters = std::move(adapters); }

    // What the server runs, as it is now. The listener: nil until the first
    // start; then stopped and started again, never replaced.
    const KW5listenerRef& tcpListener() const { return listenerIP; }
    // The Bonjour handler, also while Bonjour is unusable; nil while stopped.
    QZbonjourHandler* runningBonjourHandler() const { return bonjourHandler.get(); }
    // The notifier's holder, which hears the notifier's errors.
    UDPnotifierHolder& udpNotifierHolder() { return udp; }
    // The receiving connections still open, each a key with the value true.
    const DictionaryRef& receivingConnections() const { return receiveQ; }

protected:
    // Keeps the port and starts everything listening again on it.
    void setPort(std::int32_t newPort);
    void restartIPListener();
    void startIPlistener();
    void stopIPlistener();
    void startUDPnotifier();
    void stopUDPnotifier();
    void stopBonjour();

private:
    // A UDP hello, the DNS-SD service announced anew and a new browse, for
    // what is in use.
    void announceAgain();

    // Nil until the first start; then stopped and started again, never replaced.
    KW5listenerRef listenerIP;
    // The delay before a failed listener listens again; made at the first failure.
    std::unique_ptr<starter> IPListenerRestarter;
    // The notifier while it runs, its restarts after errors and their count.
    UDPnotifierHolder udp;
    std::int32_t port = 0;
    bool useUDP = false;
    DictionaryRef receiveQ = std::make_shared<Dictionary>();
    // The sets stopReceives replaced while they held connections. Those
    // refer to the node as much as the current ones do, and nothing but the
    // server ends them before the node goes.
    std::vector<DictionaryRef> earlierReceiveQs;
    QZnode& node;
    // The node's connection to the Avahi daemon, made at the first start of
    // Bonjour over the system's calls and kept for the next ones; the
    // handler's adapters and resolvers hold it while they live.
    std::shared_ptr<avahiConnection> avahi;
    // Nil while Bonjour is stopped.
    std::unique_ptr<QZbonjourHandler> bonjourHandler;
    bool useBonjour = false;
    bool noBonjour = false;
    std::shared_ptr<bonjourAdapterFactory> bonjourAdapters;
    // While listening.
    std::unique_ptr<OwnAddressWatch> addressWatch;
};

using QZserverRef = std::shared_ptr<QZserver>;

} // namespace velloq
