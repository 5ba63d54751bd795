#pragma once
// What a running node (runningnode.h) tells whoever runs it, in place of the
// clients of its node, messenger, detacher and list of people: the
// application shows it to the person, the node runner prints it. Only what
// every owner must answer is abstract.
#include "attachments/keptitems.h"
#include "foundation/list.h"
#include "messages/qzenvelope.h"
#include "messages/qzmessage.h"
#include "node/goingbacknotices.h"

#include <cstdint>
#include <string>

namespace velloq {

class NodeOwner {
public:
    virtual ~NodeOwner() = default;

    // A message for this node's user arrived and its items were placed:
    // items are folder items, paths names them, each after a CR (none for a
    // message without items).
    virtual void itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths) = 0;
    // Mail came back undelivered: what was sent to (the recipients joined by
    // ";"), when (seconds, as a text), the cause the returned mail gives (a
    // peer's words, bounded, unchecked; empty: none), and the names of its
    // items joined by ", " (a peer's words, unchecked; empty: none).
    virtual void mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                              const std::string& items) = 0;
    // An item that could not be placed is kept in the data folder (at once,
    // or offered again from an earlier run).
    virtual void itemKept(const attachmentsStuff::keptItem& item) = 0;
    // The items of a message from (a peer's name, unchecked) could not be
    // taken for want of room: items names them (the message's item names
    // joined by ", ", unchecked; empty: none given), bytes is what they take,
    // shortage where room is wanted. Told once a message, however often its
    // sender tries.
    virtual void noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                                const std::string& shortage)
    {
        (void)from;
        (void)items;
        (void)bytes;
        (void)shortage;
    }
    // Messages from peers are refused for want of room in the data folder:
    // from (a peer's name, unchecked) sent the one that set this off, and
    // shortage says where room is wanted. Told at the first such refusal,
    // then again an hour later at the earliest, however many knock.
    virtual void dataFolderBelowReserve(const std::string& from, const std::string& shortage)
    {
        (void)from;
        (void)shortage;
    }
    // name's node no longer shows what it showed before (kind), as one that
    // went back to an earlier build: notice says it to the user. Told once a
    // run for each person that their messages are refused and once that
    // mail to them is not delivered, at a bounded pace (GoingBackNotices).
    virtual void personWentBack(GoingBackNotices::Kind kind, const std::string& name,
                                const GoingBackNotices::Notice& notice)
    {
        (void)kind;
        (void)name;
        (void)notice;
    }
    // A peer refused this node's name: another node at address runs under it.
    virtual void nameInUse(const std::string& address) = 0;
    // True once the owner is on its quit road, where nothing new starts.
    virtual bool quitting() const = 0;

    // A peer renamed this node: it is now newName.
    virtual void ownNameChanged(const std::string& newName) { (void)newName; }
    virtual void scanStarted() {}
    virtual void scanEnded() {}
    // A person's status changed ("1" on-line, "2" off-line), or a person
    // was added to the list.
    virtual void personStatusChanged(const std::string& name, const std::string& status)
    {
        (void)name;
        (void)status;
    }
    virtual void personAdded(const std::string& name) { (void)name; }
    // The pulse count of the person's row changes: with sending true and
    // start false, a receipt or returned mail ends one pulse.
    virtual void pulseChanged(bool sending, bool start, const std::string& name)
    {
        (void)sending;
        (void)start;
        (void)name;
    }
    // The auto-save folder at path was gone and has been made again.
    virtual void autoSaveFolderMade(const std::string& path) { (void)path; }
    // The listener could not listen (it tries again by itself).
    virtual void listenFailed(std::int32_t code) { (void)code; }
    // The items of an arriving bundle of length bytes are placed as they come.
    virtual void placing(std::uint64_t length) { (void)length; }

    // What arrives, before anything is done with it: a message the node
    // takes without a messenger (type is its protocol type), one the
    // messenger accepted for this node, and one for this node's user.
    virtual void messageReceived(const QZmessageRef& msg, const std::string& type)
    {
        (void)msg;
        (void)type;
    }
    virtual void messageAccepted(const QZmessageRef& msg) { (void)msg; }
    virtual void messageForUser(const QZmessageRef& msg) { (void)msg; }
    // The store's envelopes entering, changing and leaving folders.
    virtual void envelopeFiled(const QZenvelopeRef& envelope) { (void)envelope; }
    virtual void envelopeChanged(const QZenvelopeRef& envelope) { (void)envelope; }
    virtual void envelopeUnfiled(const std::string& messageID, std::int32_t folderID)
    {
        (void)messageID;
        (void)folderID;
    }
};

} // namespace velloq
