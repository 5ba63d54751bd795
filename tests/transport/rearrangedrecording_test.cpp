// Recordings of what a sending connection wrote, rearranged as a listener on
// the LAN can rearrange them (blocks swapped, repeated, left out, cut off;
// the header of one before the body of another; the text of one before the
// file of another; a long note's text blocks spliced from two), fed to the
// receiving side's parser. In blocks bound to their connection none of them
// makes a message, nor leaves a bundle behind; in the earlier builds'
// framing, which the same recordings take when the peer is an earlier build,
// the first ones make messages the sender never sent.
#include "platform/folderitem.h"
#include "transport/connectioncipher.h"
#include "transport/qzsendconn.h"
#include "transport/qzwireparser.h"
#include "transport/sendfixture.h"
#include "transport/transportciphers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::sending::FakeAddress;
using Frames = std::vector<std::string>;

// What the receiving side made of a stream.
struct Taken {
    bool arrived = false;
    std::string refusal;
    std::string text;
    std::string bundle;
    // A bundle file is left behind without a message.
    bool bundleLeft = false;
};

// Reads a stream as a node of this build does, the bundle into one file.
class Receiver : public QZwireParserClient {
public:
    explicit Receiver(std::filesystem::path file)
        : bundleFile(std::move(file))
    {
    }
    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
        if (!QZwire::opensToTestText(*testing::peerCipher(), read.testBlock)) {
            error = QZwire::refusal::badTestText;
            return nullptr;
        }
        return streamCipher(testing::peerCipher(), read.testBlock, testing::bobsNames());
    }
    FolderItem wireNewBundleFile() override { return FolderItem(bundleFile.string()); }
    void wireSenderArrived(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void wireMessageArrived(const QZmessageRef& arrived) override { message = arrived; }
    void wireRefused(const std::string& text) override { refusal = text; }

    std::filesystem::path bundleFile;
    QZmessageRef message;
    std::string refusal;
};

enum class Framing { bound, earlier };

class RearrangedRecordingTest : public testing::sending::SendTest, public ::testing::WithParamInterface<Framing> {
protected:
    RearrangedRecordingTest()
    {
        node->setCipher({testing::networkCipher(), true, {}});
        // bob's node shows itself an earlier build: ann sends it the
        // earlier framing.
        if (GetParam() == Framing::earlier)
            TestProofs::earlierBuild(*node->destinations(), "bob", testing::sockets::nodeB);
    }

    // The frames a sending connection writes for a message with text and,
    // when bundleSize is not 0, a bundle: the header, then one per block.
    Frames record(const std::string& text, std::size_t bundleSize, const std::string& name)
    {
        const auto msg = message(name, text);
        if (bundleSize > 0)
            attach(msg, bundleFile(bundleSize, name));
        const auto address = std::make_shared<FakeAddress>("bob");
        const auto e = address->e;
        const auto conn = QZsendConn::make(msg, address, "lnx", *node, nullptr, nullptr);
        conn->endpointConnected(e);
        for (std::size_t before = 0; before != e->writes.size();) {
            EXPECT_TRUE(waitFor([&] { return !conn->sealing(); }));
            before = e->writes.size();
            conn->endpointSendComplete(e);
        }
        EXPECT_TRUE(waitFor([&] { return !conn->sealing(); }));
        conn->abort();
        return e->writes;
    }

    Taken play(const Frames& frames)
    {
        const std::filesystem::path file = scratch / ("taken" + std::to_string(++plays));
        Receiver receiver(file);
        {
            // A connection that ends drops its parser, and the bundle of a
            // message that never ended with it.
            QZwireParser parser(receiver, "test");
            for (const std::string& frame : frames)
                parser.feed(frame);
        }
        Taken taken;
        taken.refusal = receiver.refusal;
        taken.arrived = receiver.message != nullptr;
        if (taken.arrived) {
            taken.text = receiver.message->get("text").textValue();
            taken.bundle = std::filesystem::exists(file) ? readWholeFile(file) : std::string();
        } else {
            taken.bundleLeft = std::filesystem::exists(file);
        }
        return taken;
    }

    static std::string readWholeFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int plays = 0;
};

// A note long enough to take several text blocks.
std::string longNote(char letter)
{
    std::string note;
    for (int line = 0; note.size() < 400000; ++line)
        note += std::string(1, letter) + " line " + std::to_string(line) + " of a long note; ";
    return note;
}

TEST_P(RearrangedRecordingTest, HonestRecordingsArriveAsTheyWereSent)
{
    const Frames file = record("plan", 300000, "a");
    const Taken withFile = play(file);
    ASSERT_TRUE(withFile.arrived) << withFile.refusal;
    EXPECT_EQ(withFile.text, "plan");
    EXPECT_EQ(withFile.bundle, testing::sending::awkwardBytes(300000));
    const std::string note = longNote('a');
    const Frames longOne = record(note, 0, "b");
    ASSERT_GT(longOne.size(), 4u);
    const Taken withNote = play(longOne);
    ASSERT_TRUE(withNote.arrived) << withNote.refusal;
    EXPECT_EQ(withNote.text, note);
}

TEST_P(RearrangedRecordingTest, ARearrangedRecordingMakesNoMessage)
{
    // Two messages alike in every length: their blocks line up.
    const Frames first = record("plan", 300000, "a");
    const Frames second = record("pla2", 300000, "b");
    ASSERT_EQ(first.size(), second.size());
    // Header, text, three blocks of the file, the rest.
    ASSERT_EQ(first.size(), 6u);
    const Frames firstNote = record(longNote('a'), 0, "c");
    const Frames secondNote = record(longNote('b'), 0, "d");
    ASSERT_EQ(firstNote.size(), secondNote.size());
    ASSERT_GT(firstNote.size(), 4u);

    struct Case {
        const char* name;
        std::function<Frames()> frames;
        // Whether the earlier framing makes a message of it.
        std::optional<bool> earlierArrives;
    };
    const std::vector<Case> cases = {
        {"two blocks swapped", [&] { return Frames{first[0], first[1], first[3], first[2], first[4], first[5]}; },
         true},
        {"a block repeated",
         [&] { return Frames{first[0], first[1], first[2], first[2], first[3], first[4], first[5]}; }, std::nullopt},
        {"a block left out",
         [&] {
             return Frames{first[0], first[1], first[2], first[4], first[5]};
         },
         std::nullopt},
        {"the last block cut off", [&] { return Frames(first.begin(), first.end() - 1); }, false},
        {"the last blocks cut off", [&] { return Frames(first.begin(), first.end() - 3); }, false},
        {"the header of one before the body of another",
         [&] { return Frames{first[0], second[1], second[2], second[3], second[4], second[5]}; }, true},
        {"the text of one before the file of another",
         [&] { return Frames{first[0], first[1], second[2], second[3], second[4], first[5]}; }, true},
        {"a long note's text blocks spliced from two",
         [&] {
             Frames spliced = firstNote;
             spliced[2] = secondNote[2];
             return spliced;
         },
         true},
    };
    for (const Case& c : cases) {
        const Taken taken = play(c.frames());
        EXPECT_FALSE(taken.bundleLeft) << c.name;
        if (GetParam() == Framing::bound) {
            EXPECT_FALSE(taken.arrived) << c.name;
        } else if (c.earlierArrives) {
            EXPECT_EQ(taken.arrived, *c.earlierArrives) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, RearrangedRecordingTest, ::testing::Values(Framing::bound, Framing::earlier),
                         [](const ::testing::TestParamInfo<Framing>& framing) {
                             return framing.param == Framing::bound ? std::string("BoundBlocks")
                                                                    : std::string("EarlierFraming");
                         });

} // namespace
} // namespace velloq
