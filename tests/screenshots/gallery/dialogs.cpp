// Pictures of the small windows with sample data, each with its window frame.
#include "app/bundleresources.h"
#include "app/menu.h"
#include "app/qtsoundplatform.h"
#include "screenshots.h"
#include "ui/controls/editfieldkeychecker.h"
#include "ui/dialogs/autosavelocationmoved.h"
#include "ui/dialogs/deliveryfailed.h"
#include "ui/dialogs/internalerror.h"
#include "ui/dialogs/keptitemswindow.h"
#include "ui/dialogs/quicktimefails.h"
#include "ui/dialogs/quitoptions.h"
#include "ui/dialogs/rebuildwindow.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// Shows the window at the top left and saves it.
void shoot(QWidget& window, const QString& name)
{
    // saveFramed copies pixels off the screen, so the window has to be shown, raised above the
    // others and given time to be framed and drawn before the grab. Without the wait the picture
    // could hold whatever lay at that place before.
    window.move(40, 40);
    window.show();
    window.raise();
    settle();
    saveFramed(window, name);
}

// The logo as the build draws it: the test program has no resources folder of its own.
std::shared_ptr<QImage> sampleLogo(QtSoundPlatform& sounds)
{
    // The static pointer keeps the bundle alive after the function returns. A second call would
    // replace the bundle and destroy the former one, so the test asks for the logo once and hands
    // the same shared image to the windows that need it.
    static std::unique_ptr<bundleResources> bundle;
    bundle = std::make_unique<bundleResources>(FolderItem(VELLOQ_RESOURCES_DIR), sounds);
    return bundle->logoBig();
}

// Opens each window with sample data and saves its picture.
TEST(DialogScreenshots, EachWindowWithSampleData)
{
    // Locals go in reverse order, so the menu, declared first, outlives the windows that the
    // blocks below open and the deferred deletions at the end.
    Menu menu;
    QtSoundPlatform sounds;
    const std::shared_ptr<QImage> logo = sampleLogo(sounds);

    {
        // The host gets the logo and nothing else to work with, which is enough here because the
        // dialog is shown and no button in it is pressed.
        WindowQuitOptions dialog(quitOptionsHost{nullptr, {}, {}, {}, logo});
        shoot(dialog, QStringLiteral("confirm-quit"));
    }
    {
        WindowQZInternalErrorWindow window({});
        window.error_txt->setText(QStringLiteral("Internal Error: NilObjectException"));
        shoot(window, QStringLiteral("internal-error"));
    }
    {
        // The sample names carry markup and a "$2", so the picture would give it away if a name
        // were read as rich text or as a placeholder instead of being shown letter for letter.
        WindowDeliveryFailed* notice =
            showDeliveryFailed(logo, {}, "Ann Lee;Bo <b>Berg</b> $2", "3900000000",
                               "the disk of Ann Lee had no room for it until its delivery period ended",
                               "note7.txt, photos of the second floor");
        shoot(*notice, QStringLiteral("delivery-failed"));
        notice->close();
    }
    {
        WindowAutoSaveLocationMoved& notice = WindowAutoSaveLocationMoved::open({});
        // A long path with spaces shows how the notice lays out text that may not fit on one line.
        notice.init("/home/ann/Downloads/Velloq received files/from the people of the second floor");
        shoot(notice, QStringLiteral("auto-save-folder"));
        notice.close();
    }
    {
        WindowQuickTimeFails* notice = showQuickTimeNoticeWhenDue(true, true, logo, {});
        shoot(*notice, QStringLiteral("quicktime"));
        notice->close();
    }
    {
        rebuildWindowShown rebuild;
        rebuild.show();
        for (int file = 0; file < 3; ++file)
            rebuild.turnWheel();
        shoot(*rebuild.window(), QStringLiteral("store-rebuild"));
    }
    {
        // Three items of two arrivals kept at once, and one from an earlier
        // version's numbered folder, which knows less of it.
        const std::string kept = "/home/ann/.local/share/Velloq/Kept Items/";
        const double arrived = 3'958'000'000;
        // The folder name is built from the sender and the arrival time, so the rows below must
        // repeat the same pair: dave with 3958000000 for two items, carol with 3958000240 for one.
        const std::string daves = attachmentsStuff::arrivalFolderName("dave", arrived);
        const std::string carols = attachmentsStuff::arrivalFolderName("carol", arrived + 240);
        const struct {
            std::string path;
            std::uint64_t bytes;
            std::string sender;
            double arrived;
        } items[] = {
            {kept + daves + "/holiday film.mov", 301'000'000, "dave", arrived},
            {kept + daves + "/Photos", 48'200'000, "dave", arrived},
            {kept + carols + "/minutes.pdf", 812'000, "carol", arrived + 240},
            {kept + "1733650000123f/report.txt", 4'200, "", 0},
        };
        // The first offer gets null, and each later one gets the window that the offer before it
        // returned, so the four items can gather in one window. The table is not empty, so the
        // pointer is set when the loop ends.
        WindowKeptItems* window = nullptr;
        for (const auto& shown : items) {
            attachmentsStuff::keptItem item;
            item.item = FolderItem(shown.path);
            item.bytes = shown.bytes;
            item.sender = shown.sender;
            item.arrived = shown.arrived;
            // An empty sender marks the item from the numbered folder, report.txt. It keeps the
            // default values for the folder, the failure and the free space, so the picture shows
            // both a full entry and a bare one.
            if (!shown.sender.empty()) {
                item.autoSave = "/media/ann/USB STICK/Velloq";
                item.failure = "No space left on device";
                item.freeBytes = 12'400'000;
            }
            window = &WindowKeptItems::offer(window, item);
        }
        window->resize(600, 420);
        shoot(*window, QStringLiteral("kept-items"));
        window->close();
    }
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Character-filtering fields"));
        window.resize(260, 70);
        // Both fields are children of the window on the stack, which deletes them when the block
        // ends, so they need no delete of their own.
        auto* digits = new editFieldKeyChecker(&window);
        digits->init(false, "0123456789");
        digits->setGeometry(10, 10, 240, 22);
        digits->setText(QStringLiteral("2048"));
        auto* name = new editFieldKeyChecker(&window);
        name->init(true, ";|");
        name->setGeometry(10, 40, 240, 22);
        name->setText(QStringLiteral("Ann Lee"));
        shoot(window, QStringLiteral("key-checker-fields"));
    }
    // Objects given to deleteLater wait for an event loop, and none runs after this point in the
    // test. Sending the events by hand, for all receivers, deletes them while the menu, the sounds
    // and the logo still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace velloq
