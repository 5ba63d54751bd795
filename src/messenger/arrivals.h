#pragma once
// The messages that arrive for a messenger's node types "msg" and
// "delname", as the node hands them over: a peer's message is refused while
// the data folder's file system has less than the disk reserve free, or
// when the relaying part refuses it. One that came under the network key is refused when it is
// dated older than any delivery keeps a message, or ahead of this node's
// clock (arrivaldates.h), and, while the password is required, while the
// record of arrivals is full of messages still on record, or holds its
// source's share of them (its sender keeps it and tries again later): an
// entry that went before its time would let the message's recording open
// again. A message that arrived before, while
// it is on record (from the later of its arrival and its date, as long as
// an honest message may be on its way), is answered as taken and neither
// stored nor announced again. One whose id is
// taken in the store gets an id of its own (the sender's in "idorig"). Then
// the relaying part passes it on, the taker of its kind takes it, or it goes
// into the store's received folder and to the store's client; a store that
// cannot write it refuses it (raises QZreceiveRefused): the sender keeps it
// and tries again. A node's deletion notice ("delname") passes the same
// dates and record, as any message, so that a recording of it played again
// deletes nobody; it is neither stored nor passed on: the node deletes the
// person it names, as the people list weighs it.
#include "messages/qzmessage.h"
#include "messenger/arrivalrecord.h"
#include "platform/folderitem.h"
#include "transport/qzreceiverclient.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velloq {

class MailStore;
class MessageKinds;
class QZmessengerClient;
class QZnode;
class Relaying;
class ReturningMail;

class Arrivals : public QZreceiverClient {
public:
    static constexpr const char* refusalRecordFull =
        "this node took too many messages of late to know them all; it takes more later";

    // The record of the messages taken is kept in dataFolder; how long it
    // knows a message, the return road's delivery period and the relaying
    // part's hop limit say.
    Arrivals(MailStore& mailStore, QZnode& ownNode, const MessageKinds& kinds, const ReturningMail& returning,
             QZmessengerClient* storeClient, const FolderItem& dataFolder);
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    // The messages taken from peers that the arrival record keeps at most
    // (ArrivalRecord::maxEntries unless set); tests set fewer.
    void setRecordCapacity(std::size_t entries);
    // The relaying part, which refuses, passes on or names arriving mail; none until set.
    void setRelaying(Relaying* relaying) { relay = relaying; }
    // Who tells why the items of a peer's message would find no room where
    // they land: such a message is refused like one the data folder has no
    // room for, so that its sender keeps it.
    using LandingCheck = std::function<std::string(const QZmessageRef& msg)>;
    void setLandingCheck(LandingCheck check) { landing = std::move(check); }

    // A peer's message that fails, fails alone: what taking it raises rises
    // to the node's receive road, which logs it and answers the peer with a
    // failure. This node's own message to itself comes through a send on
    // the scheduler, where a failure is the program's: it is reported.
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool isLocal) override;
    std::string QZreceiverClientRefusal(const QZmessageRef& msg, const std::string& type) override;
    // A message under the key dated where no honest delivery puts one, or
    // one on record as taken.
    bool QZreceiverClientReplayed(const QZmessageRef& msg) override;
    // The fast digest, unless an earlier build may have taken the message:
    // then the one that build knew it by, and both while its date has not
    // come yet.
    BundleDigest::Kinds QZreceiverClientBundleDigests(QZmessage& msg) override;

private:
    // What names an arriving message for good, for the arrival record: its
    // author (the sending node for a message that names none), the author's
    // id for it (which a renumbered copy keeps in "idorig"), its kind and
    // the digest of its content, its bundle's of kind, and what the
    // relaying part adds for a message to pass on; a different message under
    // a repeated id is another. stored: the same as the store's copy of the
    // message gives it, without the bundle's digest.
    struct Identity {
        std::string arrival;
        std::string stored;
    };
    Identity arrivalIdentity(const QZmessageRef& msg, BundleDigest::Kind kind);
    // The kind of digest by which msg's bundle is known: the earlier builds'
    // where one of them may have taken it (dated no later than the newest
    // of their takings on record, and a day for the clocks, or undated).
    BundleDigest::Kind bundleKind(QZmessage& msg) const;
    // What named it in the record of the earlier build: its author as it
    // gives one, the author's id, its kind and the relaying part's addition,
    // without its content.
    std::string earlierArrivalIdentity(const QZmessageRef& msg);
    // The identity of msg under author, with content after its kind.
    std::string identityOf(const QZmessageRef& msg, const std::string& author, const std::string& content);
    // Where the message came from, for the arrival record's share of each source.
    static std::string arrivalSource(const QZmessage& msg);
    // The longest delivery period of any node: the owner's where that is longer.
    double longestPeriod() const;
    // How long a message is known from the later of its arrival and its
    // date: as long as an honest message may be on its way.
    double arrivalKeepSeconds() const;
    // Why a peer's message is refused before it is taken, lest a recording
    // that the record forgot, or would have to forget, open again; empty
    // when it is not.
    std::string whyReplayCouldPass(QZmessage& msg, double now);
    // When msg's keeping in the record counts from: the later of now and
    // the date it carries under the key.
    static double keptFrom(QZmessage& msg, double now);
    void ensureUniqueMessageID(const QZmessageRef& msg);
    // Whether type is that of a node's deletion notice.
    static bool isDeletionNotice(const std::string& type);
    // A deletion notice deletes; a message for others goes on through the
    // relaying part; one of a kind that has a taker goes to it; any other is
    // stored as received, its taking on record (ArrivalRecord::taking)
    // before it is.
    // check: the digest of what the store keeps of it.
    std::string deliverMessage(const QZmessageRef& msg, bool sentByMe, const std::string& arrival,
                               const std::string& check, double from);
    // What the last run stored but did not live to put on record goes on
    // record; once, before the record is first read.
    void settleLastRun();
    void settleLastRunOnce();
    // Whether msg, named by identity, is on record as taken at now.
    bool onRecord(const QZmessageRef& msg, const Identity& identity, double now);
    // Takes msg once: a message taken before is dropped with a log line.
    std::string take(const QZmessageRef& msg, bool isLocal);

    MailStore& store;
    QZnode& node;
    const MessageKinds& kindTable;
    const ReturningMail& returnRoad;
    QZmessengerClient* client;
    Relaying* relay = nullptr;
    ArrivalRecord record;
    bool settled = false;
    LandingCheck landing;
};

} // namespace velloq
