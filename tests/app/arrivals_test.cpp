// Arrival handling: a table of (kind, receiving actions, items) and where
// the items land, what is logged, played, marked and opened; arrivals held
// back during start-up; the placing of alert windows; hostile item names
// that stay in the auto-save folder; items placed as they arrive; and the
// header that titles an alert.
#include "arrivalfixture.h"

#include "app/autosavelocation.h"
#include "app/messageheader.h"
#include "attachments/qzattacher.h"
#include "attachments/streamplacer.h"
#include "messages/qzenvelopedelivery.h"
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "platform/dates.h"
#include "platform/streams.h"
#include "support/casenames.h"

#include <QByteArray>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

using Events = std::vector<std::string>;

// Every path under folder, links not followed.
std::set<std::string> tree(const fs::path& folder)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(fs::relative(it->path(), folder).string());
    return paths;
}

// Hands what the running node tells its owner to the arrival handling.
class ArrivalsOwner : public NodeOwner {
public:
    explicit ArrivalsOwner(arrivalHandling& handling)
        : arrivals(handling)
    {
    }
    void itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths) override
    {
        arrivals.notifyMessageArrival(msg, items, paths);
    }
    void mailCameBack(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void itemKept(const attachmentsStuff::keptItem& item) override { arrivals.itemKept(item); }
    void nameInUse(const std::string&) override {}
    bool quitting() const override { return false; }
    void autoSaveFolderMade(const std::string& path) override { arrivals.autoSaveLocationMoved(path); }

    arrivalHandling& arrivals;
};

class ArrivalHandlingTest : public ArrivalTest {
protected:
    ArrivalHandlingTest()
    {
        fs::create_directories(sent / "Holiday" / "day one");
        writeFileAtomically(sent / "Holiday" / "day one" / "beach.jpg", "sand");
        writeFileAtomically(sent / "Holiday" / "notes.txt", "sunny");
        fs::create_directories(scratch / "attachments");
        for (const char* folder : {"Velloq! Files", "Messages", "Both"})
            fs::create_directories(scratch / folder);
        start();
    }

    // Gives msg the bundle of the folder "Holiday", as the attacher writes it.
    void attachHoliday(const QZmessageRef& msg)
    {
        QZattacher attacher(&log);
        attacher.add(FolderItem(sent / "Holiday"));
        const auto attachments = attacher.bundleAttachments(FolderItem(scratch / "attachments"), false, "none");
        ASSERT_TRUE(attachments);
        msg->set(messageKey::encs, attachments->bundle);
        msg->set(messageKey::encsCat, attachments->catalog);
        lastCatalog = attachments->catalog;
    }

    ~ArrivalHandlingTest() override
    {
        if (node)
            node->close();
    }

    // The running node that arrivals come through, with its data folder in
    // scratch/data; made again by each start.
    RunningNode& running() { return *node; }
    void start()
    {
        if (node)
            node->close();
        node.reset();
        NodeSettings settings;
        settings.name = "ann";
        settings.version = "1.0";
        settings.dataFolder = FolderItem(scratch / "data");
        settings.useEncryption = false;
        settings.messenger = NodeSettings::Messenger::none;
        settings.autoSaveFolder = [this](const std::string& kind) { return arrivals.getAutoSavePath(kind); };
        settings.log = &log;
        node = std::make_unique<RunningNode>(std::move(settings), owner);
    }

    void arrive(const QZmessageRef& msg)
    {
        NodeParts::of(running()).relaysToOwner().messengerApp().handleMessageArrival(msg);
        Scheduler::instance().runUntilIdle();
    }

    const fs::path sent = scratch / "sent";
    attachmentsCatalogRef lastCatalog;
    ArrivalsOwner owner{arrivals};
    std::unique_ptr<RunningNode> node;
};

struct ArrivalCase {
    const char* what;
    const char* kind;
    // Receiving actions stored besides "File", under these keys.
    std::vector<std::pair<std::string, FTreceivingActionRef>> stored;
    bool background;
    bool withItems;
    Events heard;
    // Where the folder "Holiday" lands, under the scratch folder.
    const char* landsIn;
    // A line the log must hold besides the arrival line.
    const char* logged;
};

class ArrivalTableTest : public ArrivalHandlingTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalTableTest, ItemsLandAndTheArrivalIsAnnouncedAsItsKindAsks)
{
    const ArrivalCase& c = GetParam();
    for (const auto& [key, action] : c.stored) {
        const std::string folder = action->myAutoSaveState->location;
        action->myAutoSaveState->location =
            folder.empty() || folder.front() == '/' ? folder : (scratch / folder).string();
        prefs->set_(key, action);
    }
    if (c.background)
        icon.deactivate();
    auto msg = message(c.kind, "bob", "see you");
    if (c.withItems)
        attachHoliday(msg);
    arrive(msg);

    EXPECT_EQ(heard(), c.heard) << c.what;
    EXPECT_TRUE(log.holds("Items from bob arrived | Text of Message: | see you")) << c.what;
    if (c.withItems) {
        const fs::path landed = scratch / c.landsIn / "Holiday";
        EXPECT_TRUE(log.holds(" | Items Received: | " + landed.string() + "\r")) << c.what << log.text();
        EXPECT_EQ(tree(landed), (std::set<std::string>{"day one", "day one/beach.jpg", "notes.txt"})) << c.what;
        EXPECT_EQ(readWholeFile(landed / "day one" / "beach.jpg"), "sand");
    } else {
        EXPECT_FALSE(log.holds("Items Received:")) << c.what;
    }
    if (c.logged[0] != '\0') {
        EXPECT_TRUE(log.holds(c.logged)) << c.what << ": " << log.text();
    }
    EXPECT_TRUE(app.quitCodes.empty()) << c.what;
    EXPECT_TRUE(app.messageBoxes.empty()) << c.what;
}

const char* const strum = "sound resources/Velloq! Strum.wav 90";
const char* const bing = "sound resources/Velloq! Bing.wav 40";
const char* const zoom = "sound resources/Velloq! Zoom.wav 70";

// The words of a row: its test's name, and what a failure shows of it.
std::string arrivalWords(const ArrivalCase& c)
{
    return c.what;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const ArrivalCase& c, std::ostream* os)
{
    *os << arrivalWords(c);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ArrivalTableTest,
    ::testing::Values(
        ArrivalCase{"files, in front", "file", {}, false, true,
                    {strum, "alert from bob with 1 items"}, "Velloq! Files", ""},
        ArrivalCase{"files, in the background", "file", {}, true, false, {strum, "mark", "alert from bob with 0 items"},
                    "", ""},
        ArrivalCase{"a message without its action", "message", {}, true, true, {}, "Velloq! Files",
                    "no receiving action for messages of kind \"message\": the arrival is only logged"},
        ArrivalCase{"a message with its action", "message",
                    {{"message", receiving(true, false, true, "Velloq! Bing", 40, "Messages")}}, true, true,
                    {bing, "mark"}, "Messages", ""},
        ArrivalCase{"a file message falls back to the message action", "FileMessage",
                    {{"message", receiving(false, true, true, "Velloq! Bing", 40, "Messages")}}, false, true,
                    {bing, "alert from bob with 1 items"}, "Messages", ""},
        ArrivalCase{"a file message reads the action the preferences write", "FileMessage",
                    {{"message", receiving(false, true, true, "Velloq! Bing", 40, "Messages")},
                     {"filemessage", receiving(false, false, true, "Velloq! Zoom", 70, "Both")}},
                    false, true, {zoom}, "Both", ""},
        ArrivalCase{"an auto-save folder that is no absolute path", "message",
                    {{"message", receiving(false, false, false, "Velloq! Bing", 40, "")}}, false, true, {},
                    "Velloq! Files", "is not an absolute path"},
        ArrivalCase{"a sound turned off or at volume 0", "file",
                    {{"File", receiving(false, false, true, "Velloq! Strum", 0, "Velloq! Files")}}, false, false, {},
                    "", ""},
        ArrivalCase{"mail is only logged", "mail", {}, true, true, {}, "Velloq! Files", ""},
        ArrivalCase{"an unknown kind is only logged", "surprise", {}, true, false, {}, "", ""}),
    testing::caseNamedBy(arrivalWords));
// clang-format on

// An auto-save folder that is gone is made again, and the user told.
TEST_F(ArrivalHandlingTest, AFolderMadeAgainIsTold)
{
    fs::remove_all(filesFolder);
    auto msg = message("file");
    attachHoliday(msg);
    arrive(msg);
    EXPECT_EQ(events, (Events{"folder made again " + filesFolder.string(), "alert from bob with 1 items"}));
    EXPECT_TRUE(fs::exists(filesFolder / "Holiday" / "notes.txt"));
}

// Items that cannot go to the auto-save folder (here a file stands in its
// place) are kept in the data folder and offered, and offered again at the
// next start; no arrival alert opens, empty, over the offer.
TEST_F(ArrivalHandlingTest, ItemsThatCannotBePlacedAreKeptOfferedAndOfferedAgain)
{
    fs::remove_all(filesFolder);
    writeFileAtomically(filesFolder, "not a folder");
    auto msg = message("file");
    attachHoliday(msg);
    arrive(msg);
    ASSERT_EQ(events.size(), 1u) << events.back();
    ASSERT_TRUE(events.front().starts_with("kept ")) << events.front();
    const fs::path kept = events.front().substr(std::string("kept ").size());
    // In a folder named by its sender and date, for a person to find.
    EXPECT_EQ(kept.filename(), "Holiday");
    EXPECT_EQ(kept.parent_path().parent_path(), scratch / "data" / "Kept Items");
    EXPECT_TRUE(kept.parent_path().filename().string().starts_with("From bob, ")) << kept;
    EXPECT_EQ(tree(kept), tree(sent / "Holiday"));
    EXPECT_TRUE(fs::is_empty(scratch / "attachments"));

    events.clear();
    start();
    running().offerKeptItems();
    EXPECT_EQ(events, Events{"kept " + kept.string()});
}

// Without text and items the log gets the arrival line alone.
TEST_F(ArrivalHandlingTest, AnArrivalWithoutTextOrItemsLogsOneLine)
{
    arrive(message("file", "carol"));
    EXPECT_TRUE(log.holds("Items from carol arrived")) << log.text();
    EXPECT_FALSE(log.holds("Text of Message")) << log.text();
    EXPECT_FALSE(log.holds("Items Received")) << log.text();
    EXPECT_EQ(events, (Events{"alert from carol with 0 items"}));
}

// A kind is the peer's own text: a kind without a receiving action saves
// where files do, which is the rule and no news for the log, so it neither
// adds a line at every arrival nor forges one.
TEST_F(ArrivalHandlingTest, APeersKindCannotForgeLogLines)
{
    const std::string kind = "odd\r\n13 Dec 2026\tforged";
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, kind), filesFolder.string());
    EXPECT_FALSE(log.holds("no receiving action")) << log.text();
    EXPECT_FALSE(log.holds("\r13 Dec 2026\tforged")) << log.text();
}

// One mark stands for any number of arrivals in the background; turning to
// the program takes it away, and the next arrival in front places none.
TEST_F(ArrivalHandlingTest, OneMarkForManyArrivalsInTheBackground)
{
    icon.deactivate();
    arrive(message("file"));
    arrive(message("file"));
    icon.doActivate();
    arrive(message("file"));
    Events marks;
    for (const auto& e : events)
        if (e == "mark" || e == "unmark")
            marks.push_back(e);
    EXPECT_EQ(marks, (Events{"mark", "unmark"}));
    EXPECT_EQ(windows.open.size(), 3u);
    EXPECT_EQ(soundPlatform.log->events.size(), 3u);
}

// During start-up arrivals are logged and held back; afterwards they are
// announced in arrival order, and nothing is announced twice.
TEST_F(ArrivalHandlingTest, ArrivalsDuringStartUpAreAnnouncedAfterItInOrder)
{
    arrivals.inAppOpen = true;
    arrive(message("file", "first"));
    auto second = message("file", "second");
    attachHoliday(second);
    arrive(second);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(arrivals.messagesToDeliver.size(), 2u);

    arrivals.inAppOpen = false;
    events.clear();
    arrivals.announceHeldBack();
    EXPECT_EQ(events, (Events{"alert from first with 0 items", "alert from second with 1 items"}));
    EXPECT_EQ(soundPlatform.log->events, (Events{strum, strum}));
}

struct PlacingCase {
    const char* what;
    // Tops and lefts of the alert windows open before, front first.
    std::vector<std::pair<std::int32_t, std::int32_t>> before;
    std::int32_t top;
    std::int32_t left;
};

// The main screen's usable area ends at 800 down and 1440 across; an alert
// window is 290 high and 412 wide below its top, with a title bar of 24
// above it.
TEST_F(ArrivalHandlingTest, AlertWindowsOpenBelowTheLowestOneOpen)
{
    const std::vector<PlacingCase> cases = {
        {"far above the bottom", {{100, 60}}, 120, 80},
        {"lowest counts, not frontmost", {{100, 60}, {300, 10}, {200, 90}}, 320, 30},
        {"equal tops: the front one", {{300, 10}, {300, 500}}, 320, 30},
        {"just fits above the bottom", {{490, 60}}, 510, 80},
        {"would leave the bottom: over at the top, below its title bar", {{491, 60}}, 24, 80},
        {"below the bottom: over at the top", {{810, 60}}, 24, 80},
        {"would leave the right edge: over at the left", {{100, 1009}}, 120, 0},
    };
    for (const PlacingCase& c : cases) {
        windows.open.clear();
        for (auto it = c.before.rbegin(); it != c.before.rend(); ++it)
            windows.open.insert(windows.open.begin(), std::make_shared<RecordingAlert>(it->first, it->second));
        arrivals.notifyWithAlert(message("file"), std::make_shared<list>());
        const auto& w = windows.open.front();
        EXPECT_EQ(std::make_pair(w->top(), w->left()), std::make_pair(c.top, c.left)) << c.what;
        EXPECT_FALSE(w->usesOwnPosition) << c.what;
    }
}

// Arrival after arrival, every alert window's buttons and title bar stay on
// the screen: the cascade starts over at the top when the next place would
// leave it, and goes on from there rather than from the lowest window; also
// where the window manager frames each window only after it is placed.
TEST_F(ArrivalHandlingTest, ACascadeOfAlertsStaysOnTheScreen)
{
    for (const bool framedLate : {false, true}) {
        SCOPED_TRACE(framedLate ? "framed once shown" : "framed at once");
        arrivals.alerts = std::make_shared<aHash>();
        windows.open.clear();
        windows.framedLate = framedLate;
        for (int i = 0; i < arrivalHandling::mostOpenAlerts; ++i)
            arrivals.notifyWithAlert(message("file"), std::make_shared<list>());
        ASSERT_EQ(windows.open.size(), std::size_t(arrivalHandling::mostOpenAlerts));
        windows.open.front()->framed = true;
        std::set<std::pair<std::int32_t, std::int32_t>> places;
        std::int32_t startsOver = 0;
        for (auto it = windows.open.rbegin(); it != windows.open.rend(); ++it) {
            const RecordingAlert& w = **it;
            EXPECT_LE(w.top() + w.height(), 800) << w.top();
            EXPECT_LE(w.left() + w.width(), 1440) << w.left();
            places.emplace(w.top(), w.left());
            EXPECT_GE(w.top() - w.frameAbove(), 0) << "the title bar stays on the screen";
            startsOver += w.top() == w.frameAbove();
        }
        EXPECT_EQ(places.size(), windows.open.size()) << "no window hides another wholly";
        EXPECT_GE(startsOver, 2);
        const RecordingAlert& newest = *windows.open.front();
        const RecordingAlert& before = *windows.open[1];
        if (newest.top() != newest.frameAbove()) {
            EXPECT_EQ(newest.top(), before.top() + 20);
        }
    }
}

TEST_F(ArrivalHandlingTest, TheFirstAlertKeepsItsSavedPlace)
{
    EXPECT_TRUE(arrivals.noAlerts());
    arrivals.notifyWithAlert(message("file"), std::make_shared<list>());
    ASSERT_EQ(windows.open.size(), 1u);
    EXPECT_TRUE(windows.open.front()->usesOwnPosition);
    EXPECT_FALSE(windows.open.front()->moved);
    EXPECT_FALSE(arrivals.noAlerts());
    arrivals.alerts.reset();
    EXPECT_FALSE(arrivals.noAlerts());
}

// A sender decides how many messages come: past the bound no window opens,
// and the arrival is still logged and played.
TEST_F(ArrivalHandlingTest, AlertWindowsAreBounded)
{
    for (int i = 0; i < arrivalHandling::mostOpenAlerts + 5; ++i)
        arrive(message("file"));
    EXPECT_EQ(windows.open.size(), std::size_t(arrivalHandling::mostOpenAlerts));
    EXPECT_EQ(soundPlatform.log->events.size(), std::size_t(arrivalHandling::mostOpenAlerts + 5));
    EXPECT_TRUE(log.holds("alert windows are open"));
    EXPECT_TRUE(app.quitCodes.empty());
}

std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Received names that climb, are absolute or name the folder itself never
// put anything outside the auto-save folder, whatever the kind.
TEST_F(ArrivalHandlingTest, HostileNamesStayInTheAutoSaveFolder)
{
    writeFileAtomically(scratch / "outside", "untouched");
    for (const std::string hostile : {"..", ".", "/etc/passwd", "../outside", "a/../../outside", "Holiday/../.."}) {
        for (const char* kind : {"file", "message", "surprise"}) {
            auto msg = message(kind);
            attachHoliday(msg);
            lastCatalog->catalog->setValue("name0", base64(hostile));
            const std::set<std::string> before = tree(scratch.path());
            arrive(msg);
            for (const std::string& path : tree(scratch.path()))
                EXPECT_TRUE(before.contains(path) || path.starts_with("Velloq! Files"))
                    << hostile << " " << kind << ": " << path;
            EXPECT_EQ(readWholeFile(scratch / "outside"), "untouched");
        }
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

// The kind comes after the bundle: items placed as they arrive go to the
// files' folder first, and on to the folder of their kind once the message
// is whole, with nothing left of their hidden folder; what a crash left
// there goes at the next start.
TEST_F(ArrivalHandlingTest, ItemsPlacedAsTheyArriveReachTheFolderOfTheirKind)
{
    prefs->set_("message", receiving(false, true, false, "Velloq! Bing", 40, (scratch / "Messages").string()));
    auto msg = message("message");
    attachHoliday(msg);
    const auto bundleFile = msg->get(messageKey::encs).objectAs<FolderItem>();
    const std::string bytes = readWholeFile(bundleFile->path());
    msg->deleteKey(messageKey::encs);
    fs::remove(bundleFile->path());
    const QZbundlePlacerRef placer = NodeParts::of(running()).placeArrivingBundle(msg, bytes.size());
    ASSERT_TRUE(placer);
    EXPECT_EQ(placer->prepare(bytes.size())(0, bytes), "");
    EXPECT_EQ(placer->written(bytes.size()), "");
    EXPECT_EQ(placer->finish(*msg), "");
    ASSERT_EQ(tree(filesFolder).size(), 5u) << "the hidden folder and the four items in it";

    arrive(msg);
    EXPECT_EQ(events, (Events{"alert from bob with 1 items"}));
    EXPECT_EQ(tree(scratch / "Messages" / "Holiday"),
              (std::set<std::string>{"day one", "day one/beach.jpg", "notes.txt"}));
    EXPECT_TRUE(fs::is_empty(filesFolder));

    const fs::path left = filesFolder / (std::string(attachmentsStuff::placementPrefix) + "999999999-1");
    fs::create_directories(left / "Holiday");
    ASSERT_EQ(::setxattr(left.c_str(), attachmentsStuff::placementMark, "", 0, 0), 0);
    start();
    EXPECT_TRUE(fs::is_empty(filesFolder));
}

// The fields of a header, given as pairs of field name and text.
messageHeader::headerFields fields(std::initializer_list<std::pair<std::string, std::string>> given)
{
    messageHeader::headerFields f;
    for (const auto& [name, value] : given) {
        std::string* field = name == "id"     ? &f.id
                             : name == "kind" ? &f.kind
                             : name == "from" ? &f.from
                             : name == "to"   ? &f.to
                             : name == "cc"   ? &f.cc
                             : name == "bcc"  ? &f.bcc
                                              : &f.attachments;
        *field = value;
    }
    return f;
}

TEST(MessageHeaderTest, KindDateRecipientsAndAttachments)
{
    const auto header = [](const messageHeader::headerFields& f) {
        return messageHeader::makeMessageHeader(f, "ann", nullptr);
    };
    EXPECT_EQ(header(fields({{"kind", "rr"}, {"from", "bob"}})), "Return Reciept From: bob");
    EXPECT_EQ(header(fields({{"kind", "file"}, {"from", "bob"}})), " From: bob");
    EXPECT_EQ(header(fields({{"kind", "mail"}, {"from", "bob"}, {"to", "ann"}, {"cc", "carol"}})),
              "Mail From: bob\rTo: ann\rcc: carol");
    EXPECT_EQ(header(fields({{"kind", "alert"}, {"from", "bob"}, {"bcc", "dave"}})), "Oxlo From: bob");
    EXPECT_EQ(header(fields({{"kind", "ret"}, {"from", "Ann"}, {"bcc", "dave"}})), "Return Mail From: Ann\rbcc:  dave");
    EXPECT_EQ(header(fields({{"from", "bob"}, {"attachments", "a.txt"}})), " From: bob\rAttachment: a.txt");
    EXPECT_EQ(header(fields({{"from", "bob"}, {"attachments", "a.txt,b.txt"}})),
              " From: bob\rAttachments:  a.txt,b.txt");
    // A name holding a placeholder stays as it is.
    messageHeader::headerFields dated = fields({{"kind", "ctrl"}, {"from", "$3"}});
    dated.date = 3900000000.0;
    dated.shortDate = true;
    const std::string text = header(dated);
    EXPECT_TRUE(text.starts_with("Control message From: $3 at ")) << text;
    EXPECT_NE(text.find(dates::shortDate(3900000000.0)), std::string::npos) << text;
    EXPECT_EQ(header(fields({{"id", "7"}, {"from", "bob"}})), " From: bob");
}

TEST(MessageHeaderTest, ASentMessageShowsItsDeliveryState)
{
    aHash envelopes;
    QZmessage msg;
    auto names = std::make_shared<list>();
    names->append(std::string("carol"));
    envelopes.set(
        "7", std::make_shared<QZenvelopeDelivery>(msg, std::make_shared<PictureStore>(), "hello", names, names, 60.0));
    envelopes.set("8", std::make_shared<QZmessage>());
    const std::string withState =
        messageHeader::makeMessageHeader(fields({{"id", "7"}, {"kind", "mail"}, {"from", "ann"}}), "ann", &envelopes);
    EXPECT_TRUE(withState.starts_with("Mail From: ann\r")) << withState;
    EXPECT_NE(withState.find("carol"), std::string::npos) << withState;
    EXPECT_EQ(messageHeader::makeMessageHeader(fields({{"id", "8"}, {"from", "ann"}}), "ann", &envelopes),
              " From: ann");
}

} // namespace
} // namespace velloq
