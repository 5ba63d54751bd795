// An alert belongs to the window that raised it: it is shown over that
// window, and once answered the keyboard is back in the field the user was
// typing into, not in another of the program's windows.
#include "app/desktopapplication.h"
#include "foundation/systemalerts.h"
#include "support/eventwait.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace velloq {
namespace {

bool activeBecomes(QWidget& window)
{
    return testing::processEventsUntil([&] { return QApplication::activeWindow() == &window; });
}

TEST(AlertFocus, TheAlertIsShownOverItsWindowAndTheFocusComesBack)
{
    DesktopApplication desktop;
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Velloq!"));
    mainWindow.resize(150, 200);
    QWidget preferences;
    preferences.setWindowTitle(QStringLiteral("Preferences"));
    auto* other = new QLineEdit(&preferences);
    auto* port = new QLineEdit(&preferences);
    port->move(0, 40);
    mainWindow.show();
    preferences.show();
    preferences.activateWindow();
    ASSERT_TRUE(activeBecomes(preferences));
    port->setFocus();
    port->setText(QStringLiteral("99999"));
    port->selectAll();

    QWidget* alertParent = nullptr;
    QTimer::singleShot(0, [&alertParent] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        alertParent = box->parentWidget();
        box->accept();
    });
    SystemAlerts::SystemAlert(2, "Invalid Port Number", "The port must be from 1024 to 65535.");

    EXPECT_EQ(alertParent, &preferences);
    ASSERT_TRUE(activeBecomes(preferences))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                         : std::string("none"));
    EXPECT_EQ(QApplication::focusWidget(), port);
    EXPECT_NE(QApplication::focusWidget(), other);
}

} // namespace
} // namespace velloq
