/*
 * Builds the window around the form and the frame, connects the buttons and sound controls, and
 * turns Qt's close, key, move and resize events into calls on the frame or the saved window state.
 * An ordinary close is ignored and passed to the frame as a request, while a close during quitting
 * goes to closeForGood, which the destructor also calls.
 */
#include "ui/preferences/preferenceswindow.h"

#include "app/menu.h"
#include "foundation/application.h"
#include "platform/exceptions.h"
#include "ui/preferences/appearancetab.h"
#include "ui/preferences/misctab.h"
#include "ui/preferences/networkingtab.h"
#include "ui/preferences/soundpopups.h"
#include "ui/preferences/userstab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

namespace velloq {

windowPreferences::windowPreferences(preferencesServices& services, std::shared_ptr<preferences> states,
                                     std::filesystem::path logFile)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , services_(services)
    , logFile_(std::move(logFile))
    , form_(new preferencesForm(this))
    , frame_(*this, *form_, services)
    , logField_(*form_->log.log_txt)
{
    setWindowTitle(QStringLiteral("Preferences"));
    if (Menu* menu = Menu::instance())
        setMenuBar(menu->newMenuBar(this));
    setCentralWidget(form_);
    setMaximumSize(32000, 32000);

    // The tabs must be in place before init further down, because setup_prefs passes over a tab
    // that has not been set.
    frame_.setTab(receivingTab, std::make_unique<receivingTabPage>(frame_.parts()));
    auto log = std::make_unique<logTabPage>(frame_.parts());
    logTab_ = log.get();
    frame_.setTab(logTab, std::move(log));
    frame_.setTab(usersTab, std::make_unique<usersTabPage>(frame_.parts()));
    frame_.setTab(appearanceTab, std::make_unique<appearanceTabPage>(frame_.parts()));
    frame_.setTab(miscTab, std::make_unique<miscTabPage>(frame_.parts()));
    frame_.setTab(networkingTab, std::make_unique<networkingTabPage>(frame_.parts()));

    QObject::connect(form_->ok_but, &QPushButton::clicked, [this] { frame_.saveChanges(); });
    QObject::connect(form_->cancel_but, &QPushButton::clicked, [this] { frame_.cancel(); });
    QObject::connect(form_->factory_but, &QPushButton::clicked,
                     [this] { frame_.factoryDefaults(QApplication::keyboardModifiers().testFlag(Qt::AltModifier)); });

    logFile::load(logFile_, *form_->log.log_txt);
    // The sound menus are filled before init, since loading the Receiving tab selects the stored
    // sound in its pop-up.
    if (sounds* table = services_.soundList()) {
        soundPopups::fillSoundMenu(*form_->receiving.receiveSound_pop, *table);
        soundPopups::fillSoundMenu(*form_->misc.sendSound_pop, *table);
    }
    soundPopups::setCheckBoxPopupCombo(*form_, *form_->misc.sendSound_chk, *form_->misc.sendSound_pop);
    soundPopups::setCheckBoxPopupCombo(*form_, *form_->receiving.receiveSound_chk, *form_->receiving.receiveSound_pop);
    // The window is still hidden, so this loads the settings; false and -1 leave it hidden and the
    // tab unchanged. The stored frame is restored later because that may show the window, and init
    // does not load into a visible one.
    frame_.init(false, -1);

    // The content area below the menu bar is the form's.
    adjustSize();
    setMinimumSize(sizeHint().expandedTo(minimumSizeHint()));
    state_.restore(std::move(states));
}

windowPreferences::windowPreferences(std::unique_ptr<preferencesServices> services, std::shared_ptr<preferences> states,
                                     std::filesystem::path logFile)
    : windowPreferences(*services, std::move(states), std::move(logFile))
{
    // The delegated constructor has already used the services by reference, valid because the
    // parameter still owned them. ownedServices_ is declared first and so destroyed last, after
    // the frame that refers to them.
    ownedServices_ = std::move(services);
}

windowPreferences::~windowPreferences()
{
    closeForGood();
}

void windowPreferences::closeForGood()
{
    if (closed_)
        return;
    // At quit closeEvent can run this first and the destructor later; a second pass could record
    // the window as not visible once closing has hidden it.
    closed_ = true;
    logFile::save(logFile_, *form_->log.log_txt);
    state_.recordVisibilityAndSave();
}

void preferencesWindowState::recordVisibilityAndSave()
{
    if (!myState || !winStates)
        return;
    myState->visible = window_.isVisible();
    try {
        winStates->save();
    } catch (const IOException&) {
        // The frame is not remembered; nothing is worth a message at quit.
    }
}

void preferencesWindowState::makeNewWindowState()
{
    const ScreenRect screen = windowState::mainScreenAvailable();
    // On a usable area with top 0 and height 1040, a window 600 high gets top 220; one higher than
    // the area starts above it.
    setTop(screen.top + (screen.height - height()) / 2);
    setLeft(screen.left + (screen.width - width()) / 2);
    winStateWindow::makeNewWindowState();
    myState->visible = false;
    window_.hide();
}

void windowPreferences::closeEvent(QCloseEvent* event)
{
    Application* app = App();
    if (app && app->quitting()) {
        closeForGood();
        event->accept();
        return;
    }
    // The window only hides; it closes for good when the program quits.
    event->ignore();
    frame_.closeRequest();
}

void windowPreferences::keyPressEvent(QKeyEvent* event)
{
    // The Enter key of the numeric keypad carries KeypadModifier, which would otherwise fail the
    // test for no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        form_->ok_but->click();
        return;
    }
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        form_->cancel_but->click();
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // Key_C is Key_A plus 2 and gives 'c'; a letter the tab does not take goes on to the base
        // class.
        if (frame_.hiddenKey(static_cast<char32_t>('a' + (event->key() - Qt::Key_A))))
            return;
    }
    QMainWindow::keyPressEvent(event);
}

void windowPreferences::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    state_.Event_Moved();
}

void windowPreferences::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    state_.Event_Resized();
}

} // namespace velloq
