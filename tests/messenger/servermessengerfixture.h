#pragma once
// The server messenger over ann's store, with the people ann knows set up
// as the forwarding plan sees them: seen by ann herself (on-line or not,
// server or not), or known only from the name list of a server.
#include "support/messengerfixture.h"
#include "support/testproofs.h"

#include "messenger/controlmail.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/relaying.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velloq::testing::messenger {

class ServerMessengerTest : public MessengerTest {
protected:
    // A fresh server messenger over ann's store, its engine in the messenger's place.
    QZmessengerServer& openServer()
    {
        messenger.reset();
        serverMessenger.reset();
        serverMessenger = std::make_unique<QZmessengerServer>(dataFolder(), *node, &client, false, FolderItem());
        messenger = serverMessenger->sharedEngine();
        return *serverMessenger;
    }
    QZmessengerServer& server() { return *serverMessenger; }

    // A person ann has seen herself; flags "s" makes a server.
    void seen(const std::string& name, bool online, const std::string& flags = "")
    {
        node->destinations()->addTCPIP(name, silentAddress, online, "", "2.0", flags, true, TestProofs::trusted());
    }
    // A person ann knows only from a name list, learned from the node via
    // (its data key "s"; none when empty).
    void heard(const std::string& name, const std::string& via)
    {
        // Known as of now, so that a person deleted before is not held deleted.
        QZdestinationConstRef record;
        node->destinations()->makeIfNotDefined(name, record, "", "2.0", "", clock.now(), TestProofs::trusted());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->lastTimeSeenByMe, 0);
        if (!via.empty())
            node->destinations()->changeDataNoRefreshSave(name, "s", via, "");
    }
    // Ann knows nobody but herself again: each person deleted, now, in one
    // change of her list.
    void forgetEverybody()
    {
        QZdestinationList& people = *node->destinations();
        for (const std::string& name : people.currentNames())
            if (!people.isOwnName(name))
                people.deleteKey(name, clock.now(), false, TestProofs::trusted());
        people.statusClients().refresh("");
    }
    void makeAnnAServer() { node->myFlagsSet("s"); }

    // A "mail" that arrives from a peer, by zoe and sent on by from.
    QZmessageRef arriving(const std::string& id, const std::string& to, const std::string& from = "zoe")
    {
        auto msg = std::make_shared<QZmessage>();
        msg->set(messageKey::plat, "");
        msg->set(messageKey::vers, "2.0");
        msg->set(messageKey::fromFlags, "");
        msg->set(messageKey::from, from);
        msg->set(messageKey::type, "msg");
        msg->set(messageKey::date, clock.now());
        msg->set(messageKey::to, to);
        msg->set(messageKey::id, id);
        msg->set(messageKey::text, "for " + to);
        msg->set(messageKey::orig, "zoe");
        msg->set(messageKey::OXtype, messageKind::mail);
        return msg;
    }

    // The control messages of the kind that ann stored to send, oldest first.
    std::vector<QZmessageRef> stored(const std::string& kind)
    {
        runThreads();
        std::vector<std::string> ids;
        messenger->messages()->keysAsStringList(ids);
        std::sort(ids.begin(), ids.end());
        std::vector<QZmessageRef> found;
        for (const std::string& id : ids)
            if (const QZmessageRef msg = messenger->messages()->getM(id);
                msg && msg->get(messageKey::OXctrlType).textValue() == kind)
                found.push_back(msg);
        return found;
    }

    std::unique_ptr<QZmessengerServer> serverMessenger;
};

} // namespace velloq::testing::messenger
