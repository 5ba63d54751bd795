// The login item as an XDG autostart entry: added, replaced and removed
// when it is ours, a foreign entry of the same name left alone, and the
// hidden launch only when the entry started the program.
#include "app/startupitemsutils.h"
#include "platform/streams.h"
#include "support/settingsfixture.h"
#include "support/toolrun.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

class LoginItemTest : public SettingsTest {
protected:
    void apply(bool launch, const fs::path& program = "/opt/velloq/velloq")
    {
        startupItemsUtils::startupItemsUtilsSetStartupState(FolderItem(program),
                                                            std::make_shared<startupItemsState>(launch, true));
    }

    const ScopedEnvironment config{"XDG_CONFIG_HOME", (scratch / "config").string()};
    const fs::path entry = scratch / "config" / "autostart" / "velloq.desktop";
};

TEST_F(LoginItemTest, LaunchAddsAMarkedEntryAndItsRemovalTakesItAway)
{
    EXPECT_EQ(startupItemsUtils::autostartEntry().path(), entry);
    apply(true);
    ASSERT_TRUE(fs::is_regular_file(entry));
    const std::string content = readWholeFile(entry);
    EXPECT_NE(content.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(content.find("Exec=\"/opt/velloq/velloq\" --started-at-login\n"), std::string::npos);
    // Once the program is removed, desktops skip the entry instead of
    // starting a program that is gone.
    EXPECT_NE(content.find("\nTryExec=/opt/velloq/velloq\n"), std::string::npos) << content;
    EXPECT_NE(content.find("X-Velloq-LoginItem=true\n"), std::string::npos);
    // Written through a temporary file that is gone once the entry is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    // Adding again, from another place, replaces our own entry.
    apply(true, "/home/ann/bin/velloq");
    EXPECT_NE(readWholeFile(entry).find("Exec=\"/home/ann/bin/velloq\""), std::string::npos);

    apply(false);
    EXPECT_FALSE(fs::exists(entry));
    // Removing what is not there is fine.
    apply(false);
    EXPECT_FALSE(fs::exists(entry));
}

// An entry that an earlier version wrote, without TryExec, gains it when
// the start-up writes the entry again.
TEST_F(LoginItemTest, AnEarlierEntryGainsTryExecWhenRewritten)
{
    fs::create_directories(entry.parent_path());
    writeFileAtomically(entry, "[Desktop Entry]\nType=Application\nName=Velloq!\nExec=\"/opt/velloq/velloq\" "
                               "--started-at-login\nTerminal=false\nX-Velloq-LoginItem=true\n");
    apply(true);
    const std::string content = readWholeFile(entry);
    EXPECT_NE(content.find("\nTryExec=/opt/velloq/velloq\n"), std::string::npos) << content;
    EXPECT_NE(content.find("\nX-Velloq-LoginItem=true\n"), std::string::npos) << content;
}

// An entry of that name without our mark, or a link, is never replaced or
// removed; other entries of the folder are untouched.
TEST_F(LoginItemTest, AForeignEntryIsLeftAlone)
{
    const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/something-else\n";
    fs::create_directories(entry.parent_path());
    writeFileAtomically(entry, foreign);
    writeFileAtomically(entry.parent_path() / "other.desktop", foreign);

    apply(true);
    EXPECT_EQ(readWholeFile(entry), foreign);
    apply(false);
    EXPECT_EQ(readWholeFile(entry), foreign);
    EXPECT_EQ(readWholeFile(entry.parent_path() / "other.desktop"), foreign);
    EXPECT_TRUE(log.holds("which another program wrote"));

    // A link named like our entry, even to a file that carries our mark.
    apply(false);
    fs::remove(entry);
    const fs::path marked = scratch / "marked.desktop";
    writeFileAtomically(marked, "[Desktop Entry]\nX-Velloq-LoginItem=true\n");
    fs::create_symlink(marked, entry);
    apply(false);
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_TRUE(fs::exists(marked));
}

// The program's path is quoted and escaped as the desktop entry format asks,
// so the desktop starts exactly that program.
TEST_F(LoginItemTest, TheProgramPathIsQuotedAsOneArgument)
{
    const fs::path program = "/opt/my \"odd\" $HOME `x` back\\slash 100%/velloq";
    apply(true, program);
    const std::string content = readWholeFile(entry);
    EXPECT_NE(content.find("Exec=\"/opt/my \\\\\"odd\\\\\" \\\\$HOME \\\\`x\\\\` back\\\\\\\\slash 100%%/velloq\" "
                           "--started-at-login\n"),
              std::string::npos)
        << content;
    // TryExec is a plain string: only the backslash is escaped.
    EXPECT_NE(content.find("\nTryExec=/opt/my \"odd\" $HOME `x` back\\\\slash 100%/velloq\n"), std::string::npos)
        << content;
    // The entry as a whole is one that desktops read.
    if (const QString validator = QStandardPaths::findExecutable("desktop-file-validate"); !validator.isEmpty()) {
        const ToolRun validation = runTool(validator, {QString::fromStdString(entry.string())});
        EXPECT_TRUE(validation.succeeded()) << validation.output;
    }

    // A control character cannot be written into an entry: nothing is written.
    fs::remove(entry);
    apply(true, "/opt/new\nline/velloq");
    EXPECT_FALSE(fs::exists(entry));
}

// The hidden launch needs both flags and the marker of the entry.
TEST(HiddenLaunch, OnlyWhenTheLoginItemStartedTheProgram)
{
    using startupItemsUtils::hideAtLaunch;
    EXPECT_TRUE(hideAtLaunch(startupItemsState(true, true), true));
    EXPECT_FALSE(hideAtLaunch(startupItemsState(true, true), false));
    EXPECT_FALSE(hideAtLaunch(startupItemsState(true, false), true));
    EXPECT_FALSE(hideAtLaunch(startupItemsState(false, true), true));

    EXPECT_TRUE(startupItemsUtils::startedByLoginItem({"velloq", "--started-at-login"}));
    EXPECT_FALSE(startupItemsUtils::startedByLoginItem({"velloq"}));
}

} // namespace
} // namespace velloq
