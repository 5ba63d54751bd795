// Hostile catalogs and names: after any of them, on either road, nothing
// exists outside the unpack and auto-save folders, a name that shows as
// another is skipped, and the program still runs.
#include "detacherfixture.h"

namespace velloq::testing::detaching {
namespace {

TEST_F(DetacherTest, HostileCatalogsReachNothingOutsideAndNeverQuit)
{
    testing::loadMacBinaryPlugin();
    writeFile(sent("a"), "aaaa");
    writeFile(sent("b"), "bbbbbb");
    struct Case {
        const char* what;
        std::function<void(attachmentsCatalog&, const fs::path& bundle)> change;
        std::vector<std::string> placed;
        // Placed as it arrives, the bundle fails as a whole: its connection
        // refuses the message, which then brings nothing and no alert.
        bool refusedWhenPlaced = false;
    };
    const auto set = [](attachmentsCatalog& c, const std::string& key, const std::string& value) {
        c.catalog->setValue(key, value);
    };
    const std::vector<Case> cases = {
        {"name ..", [&](auto& c, auto&) { set(c, "name0", base64("..")); }, {"b"}},
        {"name .", [&](auto& c, auto&) { set(c, "name0", base64(".")); }, {"b"}},
        {"absolute name", [&](auto& c, auto&) { set(c, "name0", base64("/etc/x")); }, {"b"}},
        {"climbing name", [&](auto& c, auto&) { set(c, "name0", base64("a/../../b")); }, {"b"}},
        {"NUL in name", [&](auto& c, auto&) { set(c, "name0", base64(std::string("a\0b", 3))); }, {"b"}},
        {"CR LF in name", [&](auto& c, auto&) { set(c, "name0", base64("a\r\nb")); }, {"b"}},
        {"tab in name", [&](auto& c, auto&) { set(c, "name0", base64("a\tb")); }, {"b"}},
        {"DEL in name", [&](auto& c, auto&) { set(c, "name0", base64("a\x7f")); }, {"b"}},
        {"C1 control in name", [&](auto& c, auto&) { set(c, "name0", base64("a\xc2\x85")); }, {"b"}},
        {"unknown encoding", [&](auto& c, auto&) { set(c, "encoding0", "zip"); }, {"b"}},
        {"300-byte name", [&](auto& c, auto&) { set(c, "name0", base64(std::string(300, 'n'))); }, {"b"}},
        {"invalid UTF-8", [&](auto& c, auto&) { set(c, "name0", base64("\xff\xfe")); }, {"b"}},
        {"unknown name encoding", [&](auto& c, auto&) { set(c, "nameEncoding0", "77"); }, {"b"}},
        {"name not Base64", [&](auto& c, auto&) { set(c, "name0", "!!"); }, {"b"}},
        {"duplicate names", [&](auto& c, auto&) { set(c, "name1", base64("a")); }, {"a"}},
        {"duplicate MacBinary name",
         [&](auto& c, auto&) {
             set(c, "name1", base64("a"));
             set(c, "encoding1", "macbin");
         },
         {"a"}},
        {"duplicate folder name",
         [&](auto& c, auto&) {
             set(c, "name1", base64("a"));
             set(c, "size1", "");
         },
         {"a"}},
        {"overlapping offsets", [&](auto& c, auto&) { set(c, "offset1", "2"); }, {"a"}},
        {"offset past the end",
         [&](auto& c, auto&) {
             set(c, "offset1", "4");
             set(c, "bundle_len1", "999999");
         },
         {"a"}},
        {"negative length", [&](auto& c, auto&) { set(c, "bundle_len0", "-4"); }, {}},
        {"huge count", [&](auto& c, auto&) { set(c, "count", "99999999999"); }, {}},
        {"count no number", [&](auto& c, auto&) { set(c, "count", "two"); }, {}},
        {"no created", [&](auto& c, auto&) { c.catalog->remove("created0"); }, {"b"}},
        {"folder index of nothing", [&](auto& c, auto&) { set(c, "folderID0", "7"); }, {"b"}},
        {"folder index of itself", [&](auto& c, auto&) { set(c, "folderID0", "0"); }, {"b"}},
        {"not gzip", [&](auto& c, auto&) { set(c, "compressed", "1"); }, {}, true},
        {"MacBinary that is none", [&](auto& c, auto&) { set(c, "encoding0", "macbin"); }, {"b"}},
        {"bundle gone short", [&](auto&, const fs::path& bundle) { fs::resize_file(bundle, 6); }, {"a"}},
    };
    int round = 0;
    for (const Road road : {Road::stored, Road::placed, Road::placedInTurn}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(road == Road::stored   ? "stored whole"
                         : road == Road::placed ? "placed as it arrives"
                                                : "placed in turn as it arrives");
            client.autoSave = (scratch / ("autosave" + std::to_string(round++))).string();
            application.messageBoxes.clear();
            const auto attachments = bundle({sent("a"), sent("b")}, false, "none");
            ASSERT_TRUE(attachments);
            c.change(*attachments->catalog, attachments->bundle->path());
            const std::set<std::string> before = tree(scratch.path());
            client.placed.clear();
            receive(*attachments, "file", road);
            const bool refused = c.refusedWhenPlaced && road != Road::stored;
            EXPECT_EQ(!refusal.empty(), refused) << c.what << ": " << refusal;
            EXPECT_EQ(client.placed, c.placed) << c.what;
            EXPECT_TRUE(hiddenFolders().empty()) << c.what;
            // An item skipped for its name leaves the one that has it whole.
            for (const std::string& name : client.placed)
                EXPECT_EQ(readFile(fs::path(client.autoSave) / name), readFile(sent(name))) << c.what << ": " << name;
            EXPECT_EQ(
                application.messageBoxes,
                refused ? std::vector<std::string>{}
                        : std::vector<std::string>{"There may have been an error extracting one or more attachments."})
                << c.what;
            // Only the auto-save folder gained anything; the bundle is gone.
            std::set<std::string> after = tree(scratch.path());
            for (const std::string& path : before) {
                if (!path.starts_with("attachments")) {
                    EXPECT_TRUE(after.contains(path)) << c.what << ": " << path;
                }
            }
            for (const std::string& path : after)
                EXPECT_TRUE(before.contains(path) || path.starts_with("autosave")) << c.what << ": " << path;
            EXPECT_EQ(readFile(scratch / "outside" / "target"), "untouched");
            EXPECT_TRUE(application.quitCodes.empty()) << c.what;
            EXPECT_TRUE(refused || log.holds("detachFilesFromBundle") || log.holds("streamPlacer"))
                << c.what << ": a skipped item is logged";
            log.clear();
        }
    }
}

// A name that shows as another is refused as a control character is: a
// format character turns or hides letters, a line or paragraph separator
// breaks the line that shows it, a slash look-alike draws a path.
// The item is logged and skipped on every road; names in any script, and
// emoji joined into one picture, arrive as they are.
TEST_F(DetacherTest, NamesThatShowAsOthersAreSkippedAndHonestNamesKept)
{
    writeFile(sent("a"), "aaaa");
    writeFile(sent("b"), "bbbbbb");
    struct Case {
        const char* what;
        std::string name;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"right-to-left override", "invoice\u202Efdp.exe", false},
        {"line separator", "notes\u2028.txt", false},
        {"paragraph separator", "notes\u2029.txt", false},
        {"zero-width space", "a\u200Bb", false},
        {"byte order mark", "\uFEFFreport", false},
        {"soft hyphen", "re\u00ADport", false},
        {"left-to-right mark", "a\u200Eb", false},
        {"joiner between letters", "a\u200Db", false},
        {"joiner at the end", "\U0001F468\u200D", false},
        {"division slash", "..\u2215..\u2215x", false},
        {"fraction slash", "a\u2044b", false},
        {"fullwidth solidus", "a\uFF0Fb", false},
        {"big solidus", "a\u29F8b", false},
        {"box-drawing diagonal", "a\u2571b", false},
        {"accents", "\u00DCn\u00EFc\u00F8d\u00E9 r\u00E9sum\u00E9.txt", true},
        {"CJK", "\u5831\u544A\u66F8.txt", true},
        {"right-to-left script", "\u062A\u0642\u0631\u064A\u0631.pdf", true},
        {"emoji", "party \U0001F389.txt", true},
        {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467.png", true},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", true},
        {"emoji with a skin tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB", true},
    };
    int round = 0;
    for (const Road road : {Road::stored, Road::placed, Road::placedInTurn}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(road == Road::stored ? "stored whole" : "placed as it arrives");
            client.autoSave = (scratch / ("autosave" + std::to_string(round++))).string();
            application.messageBoxes.clear();
            const auto attachments = bundle({sent("a"), sent("b")}, false, "none");
            ASSERT_TRUE(attachments);
            attachments->catalog->catalog->setValue("name0", base64(c.name));
            receive(*attachments, "file", road);
            const std::vector<std::string> placed =
                c.kept ? std::vector<std::string>{c.name, "b"} : std::vector<std::string>{"b"};
            EXPECT_EQ(client.placed, placed) << c.what;
            if (c.kept) {
                EXPECT_EQ(readFile(fs::path(client.autoSave) / c.name), "aaaa") << c.what;
                EXPECT_TRUE(application.messageBoxes.empty()) << c.what;
            } else {
                EXPECT_FALSE(application.messageBoxes.empty()) << c.what;
                EXPECT_TRUE(log.holds("item 0 has no name that can be a file name here")) << c.what;
            }
            EXPECT_TRUE(hiddenFolders().empty()) << c.what;
            log.clear();
        }
    }
}

} // namespace
} // namespace velloq::testing::detaching
