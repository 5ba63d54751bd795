#pragma once
// What the messenger tests share: a real node named "ann" with its files in
// a scratch data folder, the messenger over that folder, a client that
// records what it hears, the networking log captured in memory and a clock
// the test moves. Nothing listens in these tests: connections to peers fail,
// or stay under way while the test looks at them.
#include "destinations/qzdestinationlist.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/qzmessenger.h"
#include "messenger/qzmessengerclient.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "support/capturedlog.h"
#include "support/loopbacknode.h"
#include "support/scratchfolder.h"
#include "support/testaddresses.h"
#include "support/testapplication.h"
#include "support/testproofs.h"
#include "transport/qznode.h"
#include "transport/qznodeclient.h"
#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::messenger {

class RecordingClient : public QZmessengerClient {
public:
    void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) override
    {
        arrived.push_back(msg);
        events.push_back("new " + envelope->id);
    }
    void QZmessengerClientFolderChanged(std::int32_t folderID) override
    {
        events.push_back("folder " + std::to_string(folderID));
    }
    void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) override
    {
        events.push_back("changed " + envelope->id + " " + envelope->status);
    }
    void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) override
    {
        events.push_back("added " + envelope->id + " " + std::to_string(envelope->folderID));
    }
    void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) override
    {
        events.push_back("deleted " + messageID + " " + std::to_string(folderID));
    }
    bool QZmessengerClientCancelAutoDelete(const std::vector<std::string>& ids) override
    {
        vetoAsked.push_back(ids);
        return veto;
    }
    void QZmessengerClientNetworkScanFinished() override { events.push_back("scan finished"); }
    void QZmessengerClientNetworkScanStarting() override { events.push_back("scan starting"); }
    void QZmessengerClientChangingMessageStatus(const QZenvelopeRef& envelope, const std::string& newStatus) override
    {
        events.push_back("changing " + envelope->id + " " + envelope->status + " to " + newStatus);
    }

    std::vector<std::string> events;
    std::vector<QZmessageRef> arrived;
    std::vector<std::vector<std::string>> vetoAsked;
    bool veto = false;
};

inline listRef names(std::initializer_list<const char*> items)
{
    auto result = std::make_shared<list>();
    for (const char* item : items)
        result->append(item);
    return result;
}

class MessengerTest : public ::testing::Test {
protected:
    const std::int32_t port = addresses::testPort();
    const std::string ownAddress = addresses::messengerNode;
    const std::string silentAddress = addresses::messengerSilent;

    MessengerTest()
    {
        app.log = &log;
        node = makeNode("ann", ownAddress, scratch / "ann");
    }
    ~MessengerTest() override
    {
        // Sender threads keep the messenger alive: the messages they build
        // go while the node still lives.
        runThreads();
        messenger.reset();
        node->close();
        EXPECT_TRUE(app.quitCodes.empty()) << "something reached the fatal reporter:\n" << log.text();
    }

    QZnodeParameters nodeParameters(const std::string& name, const std::string& address,
                                    const std::filesystem::path& folder)
    {
        QZnodeParameters parameters = loopbackNodeParameters(name, "2.0", address, port, folder);
        parameters.log = &log;
        return parameters;
    }
    std::unique_ptr<QZnode> makeNode(const std::string& name, const std::string& address,
                                     const std::filesystem::path& folder)
    {
        return std::make_unique<QZnode>(nodeParameters(name, address, folder), nullptr, QZnodeCipher{});
    }

    // A fresh messenger over ann's store, as at a start of the program.
    QZmessenger& open()
    {
        messenger.reset();
        messenger = std::make_shared<QZmessenger>(dataFolder(), *node, &client, false, FolderItem());
        return *messenger;
    }

    FolderItem dataFolder() const { return FolderItem(scratch / "ann"); }
    std::filesystem::path storeFile(const std::string& folder, const std::string& id) const
    {
        return scratch / "ann" / folder / id;
    }

    // A person ann has seen, on-line at address or off-line.
    void know(const std::string& name, const std::string& address, bool online)
    {
        node->destinations()->addTCPIP(name, address, online, "", "2.0", "", true, TestProofs::trusted());
    }

    // Stores a message as sending does, without sending it: a "mail" from
    // ann to dests, returned after returnAfter seconds.
    QZenvelopeDeliveryRef storeMail(const std::string& id, const listRef& dests, double returnAfter = 600)
    {
        auto msg = node->sending().makeIDMessage(id, dests, "hello " + id, nullptr);
        msg->set(messageKey::OXtype, messageKind::mail);
        msg->set(messageKey::orig, node->myname());
        auto delivery =
            std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "hello", dests, dests, returnAfter);
        messenger->queueing().queueNewMessageDoStore(delivery, msg);
        return delivery;
    }

    // The messages on their way from ann's node, as "id>dest".
    std::vector<std::string> liveSends() const
    {
        std::vector<std::string> sends;
        for (const auto& send : node->sending().underWay())
            sends.push_back(send.messageID + ">" + send.destination);
        return sends;
    }

    // Runs the cooperative threads that are ready, as the event loop would.
    void runThreads() { Scheduler::instance().runUntilIdle(); }

    TestApplication app;
    CapturedLog log{10};
    ScratchFolder scratch;
    ManualClock clock{3'900'000'000.0};
    ScopedClock scoped{clock};
    std::unique_ptr<QZnode> node;
    RecordingClient client;
    std::shared_ptr<QZmessenger> messenger;
};

} // namespace velloq::testing::messenger
