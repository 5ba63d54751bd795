// Writes the seed inputs of wireparser_fuzz into a folder: messages as nodes
// write them (encoded by the message record itself, with a bundle whose bytes
// look like the protocol's own), plain, behind the transparent cipher and
// behind the standard one, and a few short streams for the reader's corners.
// The seeds are made afresh on every run, so none is kept in the repository.
//
//   wireparser_seeds <folder>
#include "fuzzsupport.h"
#include "wireparserfuzzinput.h"

#include "foundation/qzstuff.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "support/writtenidentity.h"
#include "transport/qzwire.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace velloq::fuzzing {
namespace {

// Bytes that a careless reader would take for lines, end lines, cipher
// headers and block prefixes.
std::string bundleBytes()
{
    std::string bytes;
    for (int i = 0; i < 24; ++i)
        bytes += std::to_string(i) + ".\r\n~std~5." + std::string(1, static_cast<char>(i * 11)) + "\r\n.\r\n";
    return bytes;
}

// A message of type "msg" with a bundle, as a node sends it.
std::string encodedMessage(const std::filesystem::path& folder)
{
    testing::WrittenIdentity<QZnodeInfo> node;
    node.setMyname("ann");
    node.setVersion("2.1");
    node.setMyFlags("s");
    QZmessage message("msg", node, "bob;cy");
    // A peer's platform tag, where this program's own is empty.
    message.set("plat", "lnx");
    message.set("id", "42");
    message.set("text", "two\r\nlines. ~ and a dot");
    const std::filesystem::path bundle = folder / "7";
    writeFileAtomically(bundle, bundleBytes(), 0600);
    message.set("encs", std::make_shared<FolderItem>(bundle));
    message.set("attachmentNames", "a.txt, b.bin");

    const auto encoded = message.buildEncodedMessage("bob", false);
    if (!encoded)
        throw std::runtime_error("the message record could not encode the message");
    std::string stream;
    for (const QZmessage::EncodedItem& item : *encoded) {
        if (const auto* text = std::get_if<std::string>(&item))
            stream += *text;
        else
            stream += readWholeFile(std::get<FolderItem>(item).path());
    }
    return stream;
}

// The stream as a sender with this cipher writes it: the header, then one
// block per piece, pieces cut at the given places.
std::string enciphered(QZencryption& cipher, std::string_view stream, std::size_t pieceSize)
{
    std::string out = QZwire::cipherHeader(cipher);
    for (std::size_t at = 0; at < stream.size(); at += pieceSize)
        out += QZwire::outgoingPiece(&cipher, stream.substr(at, pieceSize));
    return out;
}

void writeSeed(const std::filesystem::path& folder, const std::string& name, std::uint8_t options, std::uint8_t cutting,
               const std::string& stream)
{
    std::string input;
    input += static_cast<char>(options);
    input += static_cast<char>(cutting);
    input += stream;
    writeFileAtomically(folder / name, input, 0644);
}

void writeSeeds(const std::filesystem::path& folder)
{
    using namespace QZwire;
    const auto none = static_cast<std::uint8_t>(CipherChoice::None);
    const auto transparent = static_cast<std::uint8_t>(CipherChoice::Transparent);
    const auto standard = static_cast<std::uint8_t>(CipherChoice::Standard);

    const std::string message = encodedMessage(folder);
    std::filesystem::remove(folder / "7");
    writeSeed(folder, "message-plain", none, 0, message);
    writeSeed(folder, "message-plain-cut", none, 5, message);
    writeSeed(folder, "message-transparent", transparent, 13, enciphered(*transparentCipher(), message, 64));
    writeSeed(folder, "message-standard", standard, 31, enciphered(*standardCipher(), message, 200));
    writeSeed(folder, "message-no-folder", none | noFolderBit, 3, message);

    const std::string head =
        textPair("plat", "lnx") + textPair("vers", "2.1") + textPair("fromFlags", "") + textPair("from", "ann");
    writeSeed(folder, "ping", none, 1, head + textPair("type", "ping") + std::string(endLine));
    // The bundle as a text pair, blank lines, file pairs of length 0 written
    // with and without the 0, another file pair kept in memory, bytes after
    // the end line.
    writeSeed(folder, "corners", none, 2,
              head + "\r\n" + textPair("type", "msg") + "encs\r\na\\nb\\\\c\r\nnote.\r\nnix.0\r\n"
                  + filePairHead("data", 5) + "a\r\n.~" + std::string(endLine) + "after\r\n");
    // Typed objects of several registered types among the pairs, one of
    // them a message whose bundle is another one's.
    writeSeed(folder, "objects", none, 7,
              head + textPair("type", "msg") + textPair("note", "oQZme.encs\\n/x/attachments/7\\n.\\n")
                  + textPair("who", "oQZdest.bob\t\t\t127.0.0.3\t0\t0\t0\tlnx\t2.1\t0\t")
                  + textPair("File", "oautoSaveState.s/tmp\\n") + textPair("OXnameList", "sbob\\noQZdest.bob")
                  + textPair("colour", "c1.2.3") + std::string(endLine));
    writeSeed(folder, "header-wrong-password", standard, 0,
              cipherHeader(*std::make_shared<QZencryptionStandard>("another network")) + "5.abcde");
    writeSeed(folder, "header-unknown-type", none, 0, "~xyz~5.VLQ:)");
    writeSeed(folder, "header-long-block-prefix", transparent, 4, "~~5.VLQ:)1234567890");
}

} // namespace
} // namespace velloq::fuzzing

int main(int argc, char** argv)
{
    return velloq::fuzzing::seedMakerMain(argc, argv, velloq::fuzzing::writeSeeds);
}
