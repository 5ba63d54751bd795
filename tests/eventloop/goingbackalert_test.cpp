// When a person's node no longer shows what it showed, as a colleague's
// does who went back to an earlier build, the running node tells the
// program (the end-to-end tests read it where a node runner prints it); the
// program tells its user in one of its own alerts, with the notice's words,
// once the event that told it is over: never inside the arrival or the
// send's end that raised it, which a modal loop there would leave half done.
#include "openalert.h"

#include "app/appnodeowner.h"
#include "app/appparts.h"
#include "app/desktopapplication.h"
#include "node/goingbacknotices.h"
#include "support/eventwait.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq::testing {
namespace {

struct shownAlert {
    std::string message;
    std::string explanation;
    // Shown while the call that told it had not yet returned.
    bool duringTheEvent;
};

TEST(GoingBackAlert, EachNoticeIsShownInTheProgramsAlertOnceTheEventThatToldItIsOver)
{
    DesktopApplication desktop;
    appParts parts(nullptr);
    appNodeOwner owner(parts, desktop);
    // The user reads each alert and answers it.
    std::vector<shownAlert> shown;
    bool telling = false;
    QTimer reading;
    QObject::connect(&reading, &QTimer::timeout, [&] {
        if (QMessageBox* box = openAlert()) {
            shown.push_back({box->text().toStdString(), box->informativeText().toStdString(), telling});
            box->buttons().front()->click();
        }
    });
    reading.start(1);

    const std::vector<GoingBackNotices::Kind> kinds = {GoingBackNotices::Kind::framingRefused,
                                                       GoingBackNotices::Kind::repliesUnproven,
                                                       GoingBackNotices::Kind::boundRefused};
    for (const GoingBackNotices::Kind kind : kinds) {
        const GoingBackNotices::Notice notice = GoingBackNotices::wordsOf(kind, "bob");
        const std::size_t before = shown.size();
        telling = true;
        owner.personWentBack(kind, "bob", notice);
        telling = false;
        ASSERT_TRUE(processEventsUntil([&] { return shown.size() > before; })) << notice.title;
        EXPECT_FALSE(shown.back().duringTheEvent) << notice.title;
        EXPECT_EQ(shown.back().message, notice.title);
        EXPECT_EQ(shown.back().explanation, notice.explanation);
    }
    EXPECT_EQ(shown.size(), kinds.size());
}

} // namespace
} // namespace velloq::testing
