// Fuzzes the receiving side of the node protocol with whatever a peer might
// send, plain or behind a cipher header. Beyond crashes and what the
// sanitizers see, a run fails when
//   - a peer's bytes reach the fatal reporter, which would quit the program;
//   - the message is ended twice (handed over and refused, or either twice),
//     or the reader's own done() disagrees with what it told;
//   - the sender is told twice;
//   - a bundle file is left behind once the reader is gone and the handed-
//     over bundle was taken away;
//   - the stream cut into pieces reads otherwise than the stream in one piece;
//   - the message holds an object other than the bundle the reader wrote and
//     the catalog: every type the program registers is readable here, and a
//     peer may send none of them among a message's pairs.
// The input layout is in wireparserfuzzinput.h.
#include "fuzzsupport.h"
#include "wireparserfuzzinput.h"

#include "bundle/attachmentscatalog.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "transport/qzwire.h"
#include "transport/qzwireparser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velloq::fuzzing {
namespace {

bool isCatalogKey(const std::string& key)
{
    return text::equalsIgnoringCase(key, messageKey::encsCat) || text::equalsIgnoringCase(key, messageKey::encsCatMac);
}

// Stands for the receiving connection and its node, and writes down all
// that the reader tells, in order.
class Receiver : public QZwireParserClient {
public:
    Receiver(QZencryptionRef nodeCipher, std::filesystem::path folder)
        : nodeCipher_(std::move(nodeCipher))
        , folder_(std::move(folder))
    {
    }

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        expectNotEnded("a cipher header");
        transcript += "header " + std::to_string(header.size()) + "\n";
        const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
        if (read.state != QZwire::CipherHeader::State::Complete || read.length != header.size())
            fail("the reader passed on a cipher header that is not one whole header");
        if (!nodeCipher_) {
            error = QZwire::refusal::unknownEncryptionType;
            return nullptr;
        }
        if (!QZwire::opensToTestText(*nodeCipher_, read.testBlock)) {
            error = QZwire::refusal::badTestText;
            return nullptr;
        }
        return nodeCipher_;
    }

    FolderItem wireNewBundleFile() override
    {
        expectNotEnded("a bundle");
        transcript += "bundle\n";
        if (folder_.empty())
            return {};
        return FolderItem(folder_ / std::to_string(++bundles_));
    }

    void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                           const std::string& name) override
    {
        expectNotEnded("the sender");
        if (senderTold_)
            fail("the sender was told twice");
        senderTold_ = true;
        transcript += "sender " + platform + "|" + version + "|" + flags + "|" + name + "\n";
    }

    void wireMessageArrived(const QZmessageRef& message) override
    {
        expectNotEnded("a whole message");
        ended = true;
        transcript += "message";
        for (const std::string& key : message->order()) {
            const Variant value = message->get(key);
            transcript += " " + key + "=";
            const auto file = value.objectAs<FolderItem>();
            if (value.kind() == Variant::Kind::Object && !file
                && !(isCatalogKey(key) && value.objectAs<attachmentsCatalog>()))
                fail("a peer's message holds an object under \"" + key + "\"");
            if (file && !text::equalsIgnoringCase(key, messageKey::encs))
                fail("a peer's message names a file under \"" + key + "\"");
            if (file && !folder_.empty() && file->path().parent_path() == folder_) {
                // The bundle is the receiver's now; it takes it away.
                transcript += "[" + readWholeFile(file->path()) + "]";
                file->remove();
            } else if (file) {
                // A file the message names by a stored path, not one the
                // reader wrote: it is not touched.
                transcript += "file:" + file->path().string();
            } else if (const auto catalog = value.objectAs<attachmentsCatalog>()) {
                // Read as it arrives, in whatever pieces.
                transcript += "catalog:" + catalog->serialize();
            } else {
                transcript += std::string(Variant::kindName(value.kind())) + ":" + value.textValue();
            }
        }
        transcript += "\n";
    }

    void wireRefused(const std::string& text) override
    {
        expectNotEnded("a refusal");
        ended = true;
        transcript += "refused " + text + "\n";
    }

    std::string transcript;
    bool ended = false;

private:
    void expectNotEnded(const char* what) const
    {
        if (ended)
            fail(std::string("the reader told of ") + what + " after the message had ended");
    }

    QZencryptionRef nodeCipher_;
    std::filesystem::path folder_;
    int bundles_ = 0;
    bool senderTold_ = false;
};

// The stream in pieces of pseudo-random sizes: 1 byte each for the seed 1,
// up to 255 bytes for 255.
std::vector<std::string_view> cut(std::string_view stream, std::uint8_t seed)
{
    std::vector<std::string_view> pieces;
    std::uint32_t state = seed;
    while (!stream.empty()) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = std::min<std::size_t>(stream.size(), 1 + (state >> 16) % seed);
        pieces.push_back(stream.substr(0, size));
        stream.remove_prefix(size);
    }
    return pieces;
}

std::string readStream(const QZencryptionRef& nodeCipher, const std::filesystem::path& folder,
                       const std::vector<std::string_view>& pieces)
{
    Receiver receiver(nodeCipher, folder);
    {
        QZwireParser parser(receiver, "0 QZreceiveConn");
        for (std::string_view piece : pieces) {
            parser.feed(piece);
            if (parser.done() != receiver.ended)
                fail(std::string("the reader says it is ") + (parser.done() ? "done" : "not done") + " but has "
                     + (receiver.ended ? "" : "not ") + "ended the message");
        }
    }
    if (!scratchFolder().empty() && !std::filesystem::is_empty(scratchFolder()))
        fail("a bundle file was left behind");
    return receiver.transcript;
}

} // namespace
} // namespace velloq::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace velloq;
    fuzzing::startRun("velloq-wireparser-fuzz");
    fuzzing::standardCipher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velloq;
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    const std::uint8_t cutting = data[1];
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    QZencryptionRef nodeCipher;
    switch (fuzzing::cipherChoice(options)) {
    case fuzzing::CipherChoice::None: break;
    case fuzzing::CipherChoice::Transparent: nodeCipher = fuzzing::transparentCipher(); break;
    case fuzzing::CipherChoice::Standard: nodeCipher = fuzzing::standardCipher(); break;
    }
    const std::filesystem::path folder =
        (options & fuzzing::noFolderBit) ? std::filesystem::path() : fuzzing::scratchFolder();

    const std::string whole = fuzzing::readStream(nodeCipher, folder, {stream});
    if (cutting != 0) {
        const std::string inPieces = fuzzing::readStream(nodeCipher, folder, fuzzing::cut(stream, cutting));
        if (inPieces != whole)
            fuzzing::fail("the stream in pieces reads\n" + inPieces + "\nbut in one piece\n" + whole);
    }
    return 0;
}
