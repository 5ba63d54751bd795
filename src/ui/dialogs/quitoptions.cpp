/*
 * Asks whether to quit and carries out what the answer needs. runQuitOptions makes the dialog on
 * the stack and init runs it. The three buttons, Escape, the close box and the timer set ok and
 * hide the dialog, which ends exec; init then reads ok, not the result of exec. Storing the
 * setting and putting windows away therefore happen after the question has left the screen. asking
 * marks the running dialog, so that a second request can be turned away.
 */
#include "ui/dialogs/quitoptions.h"

#include "foundation/exceptionreporter.h"
#include "foundation/processdeclares.h"
#include "settings/settingkeys.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/backdropcanvas.h"

#include <QApplication>
#include <QPointer>

#include <vector>

namespace velloq {
namespace {

// Set by init while the question runs; a dialog that was merely constructed does not count.
WindowQuitOptions* asking = nullptr;

} // namespace

WindowQuitOptions::WindowQuitOptions(quitOptionsHost host)
    : host_(std::move(host))
{
    setWindowTitle(QStringLiteral("Confirm Quit"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(true);
    resize(402, 141);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    auto* Canvas1 = new backdropCanvas(this, host_.logo);
    Canvas1->setGeometry(20, 7, 66, 64);
    staticText(*this,
               QStringLiteral("Incoming files will not arrive while Velloq! is off.  Are you sure you want to quit?"),
               92, 23, 304, 48, 12, true);
    dontAsk_chk = new QCheckBox(QStringLiteral("Don't ask again, always quit"), this);
    place(*dontAsk_chk, 22, 72, 226, 20, 12);
    justHide_but = pushButton(*this, QStringLiteral("Just hide Velloq! on edge"), 20, 101, 172, 20, 12);
    cancel_but = pushButton(*this, QStringLiteral("Cancel"), 232, 101, 69, 20, 12);
    Quit_but = pushButton(*this, QStringLiteral("Quit"), 313, 101, 69, 20, 12);
    Quit_but->setDefault(true);
    // Tab goes from hiding to quitting, then to the box and to "Cancel", which is not the order in
    // which the controls were made.
    setTabOrder(justHide_but, Quit_but);
    setTabOrder(Quit_but, dontAsk_chk);
    setTabOrder(dontAsk_chk, cancel_but);

    connect(justHide_but, &QPushButton::clicked, this, [this] { justHide_but_Action(); });
    connect(Quit_but, &QPushButton::clicked, this, [this] { doQuit(); });
    connect(cancel_but, &QPushButton::clicked, this, [this] { cancel_but_Action(); });
    connect(dontAsk_chk, &QCheckBox::toggled, this, [this] { dontAsk_chk_Action(); });

    // The automatic quit counts from the moment the dialog is made.
    Timer1.setAction(betaStuff::atEdge("WindowQuitOptions.Timer1", [this] { doQuit(); }));
    Timer1.setPeriod(autoQuitMilliseconds);
    Timer1.setMode(Timer::Single);
}

WindowQuitOptions::~WindowQuitOptions()
{
    // init clears the mark itself when it ends; this test keeps the end of some other dialog from
    // clearing the mark of the one being asked.
    if (asking == this)
        asking = nullptr;
}

WindowQuitOptions* WindowQuitOptions::current()
{
    return asking;
}

int WindowQuitOptions::init()
{
    asking = this;
    ProcessDeclares::ProcessBringAppToFront(this);
    exec();
    // The timer answers through doQuit too, so a box ticked before the time runs out is also
    // stored. After "Cancel" the tick is dropped.
    if (ok == quitAnswer && dontAsk_chk->isChecked() && host_.prefs) {
        host_.prefs->set(settingKey::quitOptions, Variant(std::int32_t{2}));
        host_.prefs->save();
    }
    if (ok == hideAnswer) {
        if (host_.homeGoHome)
            host_.homeGoHome();
        putAwayWindows();
    }
    Timer1.setMode(Timer::Off);
    asking = nullptr;
    close();
    return ok;
}

void WindowQuitOptions::doQuit()
{
    ok = quitAnswer;
    hide();
}

void WindowQuitOptions::reject()
{
    cancel_but_Action();
}

void WindowQuitOptions::justHide_but_Action()
{
    ok = hideAnswer;
    QDialog::hide();
}

void WindowQuitOptions::cancel_but_Action()
{
    ok = cancelAnswer;
    QDialog::hide();
}

void WindowQuitOptions::dontAsk_chk_Action()
{
    // "Don't ask again" goes only with quitting.
    justHide_but->setEnabled(!dontAsk_chk->isChecked());
}

void WindowQuitOptions::putAwayWindows()
{
    // Closing a window may delete it, and others with it.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.emplace_back(window);
    for (const QPointer<QWidget>& window : windows) {
        // An entry is null when an earlier close deleted its window. This dialog is passed over
        // because init is still running in it.
        if (!window || window == this || !window->isVisible() || window->windowType() == Qt::Popup
            || window->windowType() == Qt::ToolTip)
            continue;
        if (host_.isPreferencesWindow && host_.isPreferencesWindow(window))
            window->hide();
        else if (!host_.isMainWindow || !host_.isMainWindow(window))
            window->close();
    }
}

int runQuitOptions(const quitOptionsHost& host)
{
    // Checked before a dialog is made, so no second exec is nested in the first.
    if (WindowQuitOptions::current())
        return WindowQuitOptions::cancelAnswer;
    WindowQuitOptions dialog(host);
    return dialog.init();
}

} // namespace velloq
