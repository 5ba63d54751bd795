// Fuzzes the receiving side with real recordings of enciphered connections,
// rearranged as a listener on the LAN can rearrange them. At its start the
// target has a sending connection of this build write four messages under
// the network key, in blocks bound to their connections: two with a file
// and two long notes, each pair alike in every length, so that their blocks
// line up. The input picks a pair and rearranges one recording's blocks
// (swapped, repeated, left out, cut off, taken from the other one) and
// bytes (changed, a block cut short); the receiving side's parser reads the
// result. Beyond crashes and what the sanitizers see, a run fails when
//   - a message opens that its sender never sent: other pairs, or another
//     bundle, than one of the two recordings makes as it was sent;
//   - a bundle file is left behind once the parser is gone.
// The input layout is in recordingfuzzinput.h.
#include "fuzzsupport.h"
#include "recordingfuzzinput.h"

#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "transport/connectioncipher.h"
#include "transport/endpoint.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qznode.h"
#include "transport/qzsendconn.h"
#include "transport/qzwire.h"
#include "transport/qzwireparser.h"
#include "transport/tcpipaddress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velloq::fuzzing {
namespace {

using Blocks = std::vector<std::string>;

// The network's key, under which sender and receiver hold the password.
// Deriving it costs a few hundredths of a second: once per run.
const QZencryptionRef& networkCipher()
{
    static const QZencryptionRef cipher = std::make_shared<QZencryptionStandard>("fuzz network");
    return cipher;
}

// The connection's end of a link that only keeps what is written to it,
// each frame on its own, with room for a whole frame every time. Its frames
// are smaller than a socket's, so that a recording of several blocks is
// short and a run quick.
class FrameKeeper : public endpoint {
public:
    static constexpr std::int32_t frameSize = 16000;

    std::string Read(std::int32_t) override { return {}; }
    std::string ReadAll() override { return {}; }
    void dowrite(const std::string& bytes) override { frames.push_back(bytes); }
    void open() override {}
    std::int32_t getSpaceInOutputBuffer() override { return frameSize; }
    std::int32_t getAvailableDataLength() override { return 0; }
    void closeConnection() override {}
    void setClient(std::shared_ptr<endpointClient> newClient) override { client = std::move(newClient); }
    std::string getAddress() override { return "127.0.0.3"; }
    std::int32_t getMaxSendSize() override { return frameSize; }
    void abortConnection() override {}

    std::shared_ptr<endpointClient> client;
    Blocks frames;
};

class KeeperAddress : public QZaddress {
public:
    explicit KeeperAddress(std::string destination) { name = std::move(destination); }
    endpointRef makeEndpoint(const std::shared_ptr<endpointClient>& client, std::int32_t, std::int32_t,
                             logger*) override
    {
        keeper->client = client;
        return keeper;
    }
    std::shared_ptr<FrameKeeper> keeper = std::make_shared<FrameKeeper>();
};

// A message as its sender wrote it, and what the receiving side makes of
// it as it is.
struct Recording {
    Blocks blocks;
    std::string opened;
};

// Runs the event loop until the connection's next frame is sealed.
void waitUntilSealed(const QZsendConn& conn)
{
    QElapsedTimer waited;
    waited.start();
    while (conn.sealing()) {
        if (waited.elapsed() > 60000)
            fail("a recording's blocks were not sealed within a minute");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// What a sending connection of node writes for a message with text and,
// when bundleBytes is not empty, a bundle of those bytes.
Recording record(QZnode& node, const std::string& name, const std::string& text, const std::string& bundleBytes)
{
    auto message = std::make_shared<QZmessage>("msg", node, "bob");
    message->set("id", name);
    message->set("text", text);
    message->set("OXtype", "file");
    if (!bundleBytes.empty()) {
        const std::filesystem::path bundle = scratchFolder() / ("sent " + name);
        writeFileAtomically(bundle, bundleBytes, 0600);
        message->set("encs", std::make_shared<FolderItem>(bundle));
    }
    const auto address = std::make_shared<KeeperAddress>("bob");
    const std::shared_ptr<FrameKeeper> keeper = address->keeper;
    const auto conn = QZsendConn::make(message, address, "lnx", node, nullptr, nullptr);
    conn->endpointConnected(keeper);
    for (std::size_t before = 0; before != keeper->frames.size();) {
        waitUntilSealed(*conn);
        before = keeper->frames.size();
        conn->endpointSendComplete(keeper);
    }
    conn->abort();
    return {keeper->frames, {}};
}

// A note long enough to take several text blocks.
std::string longNote(char letter)
{
    std::string note;
    for (int line = 0; note.size() < 70000; ++line)
        note += std::string(1, letter) + " line " + std::to_string(line) + " of a long note; ";
    return note;
}

// Bytes of a file, a different pattern for each seed.
std::string fileBytes(std::uint8_t seed)
{
    std::string bytes(40000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// Stands for the receiving connection: opens the stream as a node of this
// build does, and keeps the message that arrives.
class Receiver : public QZwireParserClient {
public:
    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
        if (!QZwire::opensToTestText(*networkCipher(), read.testBlock)) {
            error = QZwire::refusal::badTestText;
            return nullptr;
        }
        // The recordings go to bob, under whose name their blocks open.
        const std::string bob = "bob";
        return streamCipher(networkCipher(), read.testBlock, std::span(&bob, 1));
    }
    FolderItem wireNewBundleFile() override { return FolderItem(scratchFolder() / "arrived"); }
    void wireSenderArrived(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void wireMessageArrived(const QZmessageRef& arrived) override { message = arrived; }
    void wireRefused(const std::string&) override {}

    QZmessageRef message;
};

// The message that the blocks open as, each pair with its value and the
// bundle with its bytes; none when they open as no message. The bundle goes
// with the parser.
std::optional<std::string> opened(const Blocks& blocks)
{
    Receiver receiver;
    std::optional<std::string> message;
    {
        QZwireParser parser(receiver, "0 QZreceiveConn");
        for (const std::string& block : blocks)
            parser.feed(block);
        if (receiver.message) {
            message.emplace();
            for (const std::string& key : receiver.message->order()) {
                const Variant value = receiver.message->get(key);
                if (const auto file = value.objectAs<FolderItem>()) {
                    *message += key + "=[" + readWholeFile(file->path()) + "]\n";
                    file->remove();
                } else {
                    *message += key + "=" + value.textValue() + "\n";
                }
            }
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(scratchFolder() / "arrived", ec))
        fail("a bundle file was left behind");
    return message;
}

// The two pairs of recordings: files, then notes.
std::array<std::array<Recording, 2>, 2>& recordings()
{
    static std::array<std::array<Recording, 2>, 2> made;
    return made;
}

void makeRecordings()
{
    QZnodeParameters parameters{"ann", "2.1"};
    parameters.realSendToSelf = true;
    parameters.localAddress = "127.0.0.2";
    parameters.placeFilesIn(FolderItem(scratchFolder()));
    QZnode node(parameters, nullptr, QZnodeCipher{networkCipher(), true, {}});
    recordings() = {{{record(node, "1", "plan", fileBytes(1)), record(node, "2", "pla2", fileBytes(2))},
                     {record(node, "3", longNote('a'), {}), record(node, "4", longNote('b'), {})}}};
    node.close();
    for (auto& pair : recordings())
        for (Recording& recording : pair) {
            const std::optional<std::string> message = opened(recording.blocks);
            if (!message)
                fail("a recording as it was sent opens as no message");
            recording.opened = *message;
        }
    for (const auto& pair : recordings())
        if (pair[0].blocks.size() < 5 || pair[0].blocks.size() != pair[1].blocks.size())
            fail("the recordings of a pair do not line up: " + std::to_string(pair[0].blocks.size()) + " and "
                 + std::to_string(pair[1].blocks.size()) + " blocks");
}

// The blocks of the rearranged recording, after the steps in input.
Blocks rearranged(const Recording& rearranging, const Recording& lending, std::string_view steps)
{
    Blocks blocks = rearranging.blocks;
    const Blocks& other = lending.blocks;
    for (; steps.size() >= recording::stepBytes; steps.remove_prefix(recording::stepBytes)) {
        const auto kind = static_cast<recording::Step>(static_cast<std::uint8_t>(steps[0]) % recording::stepKinds);
        const auto a = static_cast<std::uint8_t>(steps[1]);
        const auto b = static_cast<std::uint8_t>(steps[2]);
        if (blocks.empty())
            break;
        const std::size_t block = a % blocks.size();
        const auto at = [&](std::size_t place) { return blocks.begin() + static_cast<std::ptrdiff_t>(place); };
        switch (kind) {
        case recording::Step::swap: std::swap(blocks[block], blocks[b % blocks.size()]); break;
        case recording::Step::repeat: blocks.insert(at(b % (blocks.size() + 1)), std::string(blocks[block])); break;
        case recording::Step::drop: blocks.erase(at(block)); break;
        case recording::Step::cut: blocks.resize(a % (blocks.size() + 1)); break;
        case recording::Step::splice: blocks[block] = other[b % other.size()]; break;
        case recording::Step::insert: blocks.insert(at(a % (blocks.size() + 1)), other[b % other.size()]); break;
        case recording::Step::changeByte:
            if (!blocks[block].empty())
                blocks[block][b * blocks[block].size() / 256] ^= 0x01;
            break;
        case recording::Step::shorten: blocks[block].resize(b * blocks[block].size() / 256); break;
        }
    }
    return blocks;
}

} // namespace
} // namespace velloq::fuzzing

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace velloq;
    // The sending connection seals on worker threads, whose results come
    // back through the event loop.
    static QCoreApplication application(*argc, *argv);
    fuzzing::startRun("velloq-recording-fuzz");
    fuzzing::makeRecordings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velloq;
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    const auto& pair = fuzzing::recordings()[(options & fuzzing::recording::notesBit) ? 1 : 0];
    const std::size_t which = (options & fuzzing::recording::secondBit) ? 1 : 0;
    const fuzzing::Blocks blocks = fuzzing::rearranged(
        pair[which], pair[1 - which], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    const std::optional<std::string> message = fuzzing::opened(blocks);
    if (message && *message != pair[0].opened && *message != pair[1].opened)
        fuzzing::fail("a rearranged recording opened as a message its sender never sent:\n" + *message);
    return 0;
}
