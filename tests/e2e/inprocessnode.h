#pragma once
// A running node (node/runningnode.h) in the test's own process, without a
// messenger unless asked for one: the node with its files in a folder, its
// server listening on
// one loopback address, a cipher from the network password, a log of its
// own, and as its owner and sender client a recorder of what arrives and how
// each send ends.
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "support/capturedlog.h"
#include "transport/qzsenderclient.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

class InProcessNode : public NodeOwner, public QZsenderClient {
public:
    struct Arrival {
        QZmessageRef message;
        // The bundle's bytes as they were when the message was handed over.
        std::string bundle;
    };
    struct Result {
        std::string messageID;
        std::string destName;
        std::string error;
    };

    // Listens at once; an empty password makes a node without a cipher.
    InProcessNode(const std::string& name, const std::string& address, std::int32_t port,
                  const std::filesystem::path& folder, const std::string& password,
                  NodeSettings::Messenger messenger = NodeSettings::Messenger::none);
    ~InProcessNode() override;
    InProcessNode(const InProcessNode&) = delete;
    InProcessNode& operator=(const InProcessNode&) = delete;

    // The person is reachable at ip.
    void know(const std::string& name, const std::string& ip);
    // Sends a "msg" with the file as its bundle (none for an empty path).
    void send(const std::string& id, const std::string& to, const std::string& text,
              const std::filesystem::path& bundle = {});
    // A "msg" whose files and folders go as a bundle that the node writes.
    void attach(const std::string& id, const std::string& to, const std::string& text,
                const std::vector<std::filesystem::path>& items);
    bool isAvailable(const std::string& name);
    // The files in the attachments folder.
    std::vector<std::filesystem::path> attachmentFiles() const;

    void messageReceived(const QZmessageRef& msg, const std::string& type) override;
    void itemsArrived(const QZmessageRef&, const listRef&, const std::string&) override {}
    void mailCameBack(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void itemKept(const attachmentsStuff::keptItem&) override {}
    void nameInUse(const std::string&) override {}
    bool quitting() const override { return false; }
    void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName, const std::string& error) override;
    void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName) override;

    // Every line of the node and its parts; made first, gone last.
    CapturedLog log{10};
    std::unique_ptr<RunningNode> running;
    // Its node and server object.
    QZnode* node = nullptr;
    QZserver* server = nullptr;
    std::vector<Arrival> arrivals;
    std::vector<Result> results;

private:
    std::filesystem::path folder_;
};

} // namespace velloq::testing::e2e
