#pragma once
// What the control-message tests share: ann's node with a server messenger,
// peers whose records ann holds, and control messages as they arrive from a
// peer's connection (where they came from, as the node notes it). The real
// sockets are the end-to-end tests' business; here the messenger's rules.
#include "servermessengerfixture.h"
#include "support/testproofs.h"

#include "destinations/qzdestination.h"
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "messages/qzenvelopedelivery.h"

#include <optional>

namespace velloq::testing::messenger {

inline const std::string hubAddress = addresses::messengerPeerA;
inline const std::string carlAddress = addresses::messengerPeerB;

class ControlTest : public ServerMessengerTest {
protected:
    ControlTest()
    {
        openServer();
        // hub: a server ann has heard from herself; carl: a node that is no server.
        node->destinations()->addTCPIP("hub", hubAddress, true, "", "2.0", "s", true, TestProofs::trusted());
        node->destinations()->addTCPIP("carl", carlAddress, true, "", "2.0", "", true, TestProofs::trusted());
    }

    // A control message from `from` as it arrives over a connection from
    // address; known: the sender was known at that address before.
    QZmessageRef control(const std::string& from, const std::string& kind, const std::string& address,
                         bool known = true, bool enciphered = true, std::optional<std::string> orig = {})
    {
        QZmessageRef msg = arriving(std::to_string(++messages), "ann", from);
        msg->deleteKey(messageKey::text);
        msg->set(messageKey::orig, orig.value_or(from));
        msg->set(messageKey::OXtype, messageKind::ctrl);
        msg->set(messageKey::OXctrlType, kind);
        msg->arrival = QZmessage::Arrival{false, address, enciphered, known};
        // What the receiving connection gives it to weigh in the people
        // list. A plain message reaches the handlers only without the
        // password (the node refuses it otherwise); the kinds' table drives
        // them with one under it too, where the kind's row decides.
        msg->arrival->proof =
            enciphered ? TestProofs::of(PersonProof::Kind::openedMessage, from, address) : TestProofs::trusted();
        return msg;
    }

    // A name list of the records, as a push carries it (merge) or not.
    QZmessageRef nameList(const std::string& from, const std::string& address,
                          const std::vector<QZdestinationRef>& records, bool merge = true)
    {
        aHash table;
        for (const QZdestinationRef& record : records)
            table.set(record->name, record);
        QZmessageRef msg = control(from, controlMessageType::settings, address);
        msg->set(messageKey::OXreqSettingsID, "");
        msg->set(messageKey::OXnameList, CRLFstuff::CRLFencoder(hashStuff::serializeHash(table)));
        if (merge)
            msg->set(messageKey::OXnameListMerge, true);
        return msg;
    }

    // A record as another node's list holds it.
    QZdestinationRef listed(const std::string& name, bool available, double seenByMe, double seenByAnyone,
                            const std::string& flags = "", const std::string& version = "2.0")
    {
        auto record = std::make_shared<QZdestination>(name, "", version, flags, seenByAnyone, nullptr);
        record->TCPIPdest->available = available;
        record->TCPIPdest->ipAddr = "10.9.9.9";
        record->lastTimeSeenByMe = seenByMe;
        return record;
    }

    std::string deliver(const QZmessageRef& msg)
    {
        return messenger->arrivals().QZreceiverClientReceiveMessage(msg, "msg", false);
    }

    QZdestinationConstRef person(const std::string& name) { return node->destinations()->record(name); }

    // The name list a stored "settings" message carries.
    static aHash listIn(const QZmessageRef& msg)
    {
        aHash table;
        hashStuff::unserializeHashMaking(table, CRLFstuff::CRLFdecoder(msg->get(messageKey::OXnameList).textValue()),
                                         destinationMaker(nullptr).get());
        return table;
    }

    const double now = clock.now();
    int messages = 900;
};

} // namespace velloq::testing::messenger
