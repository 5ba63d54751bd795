#pragma once
// What the tests of the application's messenger share: the messenger
// fixture with a VelloqMessenger in the messenger's place (delivery period
// 10 seconds, as the application sets it), a stand-in for the application
// and its main window that records arrivals, notices and pulses, an
// attacher that writes a small bundle, and messages as they arrive from a
// peer.
#include "support/messengerfixture.h"

#include "messenger/velloqmessenger.h"
#include "messenger/vlqmessengerapp.h"
#include "platform/streams.h"
#include "transport/qzattachmentssource.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::messenger {

class RecordingShell : public VLQmessengerApp, public VLQpulseControl {
public:
    void handleMessageArrival(const QZmessageRef& msg) override { arrived.push_back(msg); }
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                            const std::string& items) override
    {
        notices.push_back(to + " at " + sentDate + (items.empty() ? "" : " (" + items + ")"));
        causes.push_back(cause);
    }
    void controlPulseTimer(bool sending, bool start, const std::string& name) override
    {
        pulses.push_back(std::string(sending ? "sending " : "") + (start ? "start " : "end ") + name);
    }

    std::vector<QZmessageRef> arrived;
    std::vector<std::string> notices;
    // The cause each notice names.
    std::vector<std::string> causes;
    std::vector<std::string> pulses;
};

// Attached items that the node bundles into one small file.
class BundlingAttacher : public QZattachmentsSource {
public:
    explicit BundlingAttacher(std::string itemPaths)
        : paths(std::move(itemPaths))
    {
    }
    std::int32_t getCount() override { return 2; }
    std::string getText(const std::string& separator) override { return "a.txt" + separator + "pics"; }
    std::string buildString() override { return paths; }
    std::optional<QZattachments> bundleAttachments(const FolderItem& folder, bool, const std::string&) override
    {
        auto bundle = std::make_shared<FolderItem>(folder.child(std::to_string(++bundles + 7000)));
        writeFileAtomically(bundle->path(), "bundle bytes");
        return QZattachments{bundle, std::make_shared<attachmentsCatalog>()};
    }

    std::string paths;
    int bundles = 0;
};

class AppMessengerTest : public MessengerTest {
protected:
    // A fresh application messenger over ann's store, as at a start of the program.
    VelloqMessenger& openApp()
    {
        messenger.reset();
        velloq.reset();
        velloq = std::make_unique<VelloqMessenger>(dataFolder(), *node, &client, false, FolderItem());
        velloq->engine().returning().setReturnAfterDelta(10);
        velloq->setApplication(&shell);
        velloq->setMainWindow(&shell);
        messenger = velloq->server().sharedEngine();
        return *velloq;
    }

    // A message from author as it reaches ann's messenger from the network.
    QZmessageRef arriving(const std::string& id, const std::string& kind, const std::string& author = "bob")
    {
        auto msg = node->sending().makeIDMessage(id, names({"ann"}), "from " + author, nullptr);
        msg->set(messageKey::from, author);
        msg->set(messageKey::orig, author);
        if (!kind.empty())
            msg->set(messageKey::OXtype, kind);
        return msg;
    }

    // Hands the message over as the node does, then runs the sender threads
    // that this started.
    std::string receive(const QZmessageRef& msg)
    {
        const std::string reply = messenger->arrivals().QZreceiverClientReceiveMessage(msg, "msg", false);
        runThreads();
        return reply;
    }

    // Stores what send makes of a message of the kind, with or without attachments.
    QZmessageRef sendAndStore(const std::string& id, const std::string& kind, bool withAttachments,
                              const listRef& dests = names({"bob"}))
    {
        auto extras = std::make_shared<Dictionary>();
        if (!kind.empty())
            extras->setValue(messageKey::OXtype, kind);
        auto attacher = withAttachments ? std::make_shared<BundlingAttacher>("/home/ann/a.txt") : nullptr;
        messenger->sendAsync(id, "text of " + id, dests, nullptr, attacher, extras, 0);
        runThreads();
        return messenger->messages()->getM(id);
    }

    // The stored messages of the kind, in no particular order.
    std::vector<QZmessageRef> storedOfKind(const std::string& kind)
    {
        std::vector<std::string> ids;
        messenger->messages()->keysAsStringList(ids);
        std::vector<QZmessageRef> found;
        for (const std::string& id : ids)
            if (const QZmessageRef msg = messenger->messages()->getM(id);
                msg && msg->get(messageKey::OXtype).textValue() == kind)
                found.push_back(msg);
        return found;
    }

    // Stores a message from author to dests as a relay or a send leaves it,
    // undelivered unless delivered names everyone, with a period of 600 seconds.
    void storeFrom(const std::string& id, const std::string& kind, const std::string& author, const listRef& dests,
                   bool delivered = false)
    {
        auto msg = node->sending().makeIDMessage(id, dests, "text of " + id, nullptr);
        msg->set(messageKey::OXtype, kind);
        msg->set(messageKey::orig, author);
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "subject", dests, dests, 600);
        for (int i = 0; delivered && i < dests->len(); ++i)
            delivery->setState(dests->get(i).textValue(), QZenvelopeDelivery::deliveryDelivered);
        messenger->queueing().queueNewMessageDoStore(delivery, msg);
    }

    QZenvelopeDeliveryRef deliveryOf(const std::string& id)
    {
        return messenger->envelopes()->get(id).objectAs<QZenvelopeDelivery>();
    }

    // The date under which the expiration queue holds the message; 0 when it holds none.
    double filedUntil(const std::string& id) const
    {
        const auto& queue = messenger->expirationQueue().queue();
        const auto entry =
            std::find_if(queue.begin(), queue.end(), [&](const QZmessageExpiration& e) { return e.messageID == id; });
        return entry == queue.end() ? 0 : entry->expirationDate;
    }

    RecordingShell shell;
    std::unique_ptr<VelloqMessenger> velloq;
};

} // namespace velloq::testing::messenger
