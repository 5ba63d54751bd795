#pragma once
// What the receiving tests share: a node "ann" on 127.0.0.2 with its files in
// a scratch folder and the network's cipher, its owner, a receiver of "msg"
// that records what it takes, and the wire forms of the messages peers send.
#include "socketfixture.h"
#include "transportciphers.h"

#include "destinations/qzdestinationlist.h"
#include "messages/messagekeys.h"
#include "platform/streams.h"
#include "support/scratchfolder.h"
#include "support/testproofs.h"
#include "transport/qznode.h"
#include "transport/qzreceiverclient.h"
#include "transport/qzwire.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloq::testing::receiving {

// Keeps the names the node told it to keep as the user's.
class RenameOwner : public QZnodeClient {
public:
    void QZnodeClientOwnNameChanged(const std::string& newName) override { ownNames.push_back(newName); }

    std::vector<std::string> ownNames;
};

// The messenger's part: takes "msg", reads the bundle while it is there.
class RecordingReceiver : public QZreceiverClient {
public:
    std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type, bool local) override
    {
        messages.push_back(msg);
        types.push_back(type);
        locals.push_back(local);
        if (auto bundle = msg->get(messageKey::encs).objectAs<FolderItem>())
            bundles.push_back(readWholeFile(bundle->path()));
        if (fails)
            throw std::runtime_error("the store is full");
        return answer;
    }

    std::vector<QZmessageRef> messages;
    std::vector<std::string> types;
    std::vector<bool> locals;
    std::vector<std::string> bundles;
    std::string answer = "id 7\r\n";
    bool fails = false;
};

// Bytes of a bundle that look like the protocol's own: line ends, end
// lines, cipher headers and block prefixes, and every byte value.
inline std::string trickyBundle(std::size_t size)
{
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += std::to_string(i) + ".\r\n~std~5." + std::string(1, static_cast<char>(i % 256)) + "\r\n.\r\n";
    bytes.resize(size);
    return bytes;
}

// The four header pairs of a message from name.
inline std::string headerPairs(const std::string& name)
{
    using namespace QZwire;
    return textPair("plat", "lnx") + textPair("vers", "2.0") + textPair("fromFlags", "") + textPair("from", name);
}

// A whole message of the type from name, with a bundle when one is given.
inline std::string messageStream(const std::string& type, const std::string& name, const std::string& bundle = {},
                                 const std::string& morePairs = {})
{
    using namespace QZwire;
    std::string stream = headerPairs(name) + textPair("type", type) + textPair("date", "3900000000") + morePairs;
    if (!bundle.empty())
        stream += filePairHead("encs", bundle.size()) + bundle;
    return stream + textPair("text", "shello") + std::string(endLine);
}

// The same message as an enciphered sender writes it: the header, then one
// block per piece, the bundle cut into chunks.
inline std::string encipheredStream(QZencryption& cipher, const std::string& plain, std::size_t chunk = 64000)
{
    std::string stream = QZwire::cipherHeader(cipher);
    for (std::size_t at = 0; at < plain.size(); at += chunk)
        stream += QZwire::outgoingPiece(&cipher, std::string_view(plain).substr(at, chunk));
    return stream;
}

inline std::string refusal(const std::string& text)
{
    return QZwire::refusedReply(text);
}

class ReceiveTest : public sockets::SocketTest {
protected:
    ReceiveTest()
    {
        parameters.port = sockets::testPort(0);
        parameters.localAddress = sockets::nodeA;
        parameters.placeFilesIn(FolderItem(scratch.path()));
        parameters.log = &log;
        parameters.bundlePlacing = [this](const QZmessageRef& msg, std::uint64_t length) {
            return placeBundles ? placeBundles(msg, length) : nullptr;
        };
        // It opens what peers with the password encipher, and takes plain
        // messages too until the password is required.
        node = std::make_unique<QZnode>(parameters, &owner, QZnodeCipher{networkCipher(), false, {}});
        node->registerReceiverClient(&receiver, "msg");
    }

    // The node requires the password, as with "useEncryption".
    void requireEncryption() { node->setCipher({networkCipher(), true, {}}); }

    // A person the node knows, reachable at address.
    void knowPerson(const std::string& name, const std::string& address)
    {
        node->destinations()->addTCPIP(name, address, true, "lnx", "2.0", "", true, TestProofs::trusted());
    }

    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    QZdestinationConstRef person(const std::string& name) { return node->destinations()->record(name); }

    // The files in the attachments folder.
    std::vector<std::string> bundleFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(scratch / "attachments", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ScratchFolder scratch;
    RenameOwner owner;
    RecordingReceiver receiver;
    QZnodeParameters parameters{"ann", "2.1"};
    // What the node's maker of bundle placers asks; empty: every bundle is
    // stored whole.
    QZbundlePlacing placeBundles;
    std::unique_ptr<QZnode> node;
};

} // namespace velloq::testing::receiving
