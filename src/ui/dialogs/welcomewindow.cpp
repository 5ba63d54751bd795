/*
 * Builds the modal window that asks for a user name and carries the answer back to the caller of
 * init(). OK runs okAction(), which has the name checked, sets ok_ and starts the fade;
 * fadingDone() then hides the window, which ends exec() and lets init() read the field. Cancel
 * closes the window with ok_ still false, so the caller's name stays untouched. ok_ is not set
 * back, so one window serves one accepted answer, and windowWelcomePrompt builds a new one for
 * each question.
 */
#include "ui/dialogs/welcomewindow.h"

#include "app/menu.h"
#include "app/settingsrouting.h"
#include "messages/namecheck.h"
#include "ui/controls/fixedcontrols.h"
#include "ui/dialogs/welcomename.h"

#include <QApplication>

namespace velloq {

const char* const windowWelcome::instructions =
    "After you choose your user name below, the Velloq! main window will open.\r\r"
    "To send files or folders, simply drag them to the name of the person you would like to receive them.  "
    "You may also click on the name first, if you would like to browse for a file.\r\r"
    "You can park the Velloq! window by dragging it partly off the screen.  It will hide itself on that edge for "
    "easy access.";

const char* const windowWelcome::startsAtLoginNote =
    "Velloq! will also start each time you log in.  \"Start Velloq! when I log in\" in its Preferences turns that off.";
const char* const windowWelcome::noLoginStartNote =
    "Velloq! will not start by itself when you log in.  Changing \"Start Velloq! when I log in\" in its Preferences "
    "makes or removes that start.";

windowWelcome::windowWelcome(std::function<bool(const std::string&)> validateName, std::function<void()> beep,
                             bool startsAtLogin)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , validateName_(std::move(validateName))
    , beep_(std::move(beep))
{
    // Both callbacks are filled in here if they came empty, so later code calls them without
    // testing them.
    if (!validateName_)
        validateName_ = [](const std::string& name) { return settingsRouter().validateName(name, true); };
    if (!beep_)
        beep_ = [] { QApplication::beep(); };

    setWindowTitle(QStringLiteral("Velloq!"));
    setFixedSize(windowWidth, windowHeight);

    aboutBox_cnv = new backdropCanvas(this);
    // The picture takes the top 400 of the 451 pixels. The name field and the buttons sit in the
    // strip below it and are children of the window, not of the canvas.
    aboutBox_cnv->setGeometry(0, 0, 515, 400);
    aboutBox_cnv->setBackdrop(aboutBoxPicture(nullptr));

    // The constant marks its breaks with \r, while a label breaks lines at \n; "\r\r" thus becomes
    // an empty line between paragraphs.
    const QString instructionLines = QString::fromUtf8(instructions).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    instructions_lbl = plainLabel(*aboutBox_cnv, instructionLines, Qt::AlignLeft | Qt::AlignTop);
    instructions_lbl->setGeometry(42, 126, 196, 265);
    instructions_lbl->setWordWrap(true);
    instructions_lbl->setStyleSheet(QStringLiteral("color: #FFFFFF;"));

    // Whether the program starts at login, which it decides at this start.
    loginItem_lbl = plainLabel(*aboutBox_cnv, QString::fromUtf8(startsAtLogin ? startsAtLoginNote : noLoginStartNote),
                               Qt::AlignLeft | Qt::AlignTop);
    loginItem_lbl->setGeometry(262, 126, 232, 120);
    loginItem_lbl->setWordWrap(true);
    loginItem_lbl->setStyleSheet(QStringLiteral("color: #FFFFFF;"));

    // What a name may hold, where the user types it.
    names_lbl =
        plainLabel(*aboutBox_cnv, QString::fromUtf8(nameCheck::allowedCharacters), Qt::AlignLeft | Qt::AlignBottom);
    place(*names_lbl, 262, 340, 232, 48, 11);
    names_lbl->setWordWrap(true);
    names_lbl->setStyleSheet(QStringLiteral("color: #FFFFFF;"));

    username_lbl = plainLabel(*this, QStringLiteral("User Name:"), Qt::AlignRight | Qt::AlignVCenter);
    place(*username_lbl, 26, 412, 83, 20, 12);

    name_txt = new editFieldKeyChecker(this);
    place(*name_txt, 114, 412, 182, 22, 12);
    name_txt->init(true, forbiddenCharacters);
    name_txt->beep = [this] { beep_(); };

    cancel_but = pushButton(*this, QStringLiteral("Cancel"), 344, 414, 69, 20, 12);
    // Keeps Cancel from becoming the default button when it gets the focus, so Enter still means
    // OK.
    cancel_but->setAutoDefault(false);

    ok_but = pushButton(*this, QStringLiteral("OK"), 425, 414, 69, 20, 12);
    ok_but->setDefault(true);

    setTabOrder(name_txt, ok_but);
    setTabOrder(ok_but, cancel_but);

    // The window runs modally and has no menu bar: the menu bar's Close
    // Window reaches it only through an action of its own.
    if (QAction* closeWindow = fileCloseWindow())
        addAction(closeWindow);

    connect(name_txt, &QLineEdit::textChanged, this, [this] { buttonEnabled(); });
    connect(ok_but, &QPushButton::clicked, this, [this] { okAction(); });
    connect(cancel_but, &QPushButton::clicked, this, &QWidget::close);
}

windowWelcome::~windowWelcome() = default;

bool windowWelcome::init(std::string& name)
{
    bool named = false;
    // Must exist before exec(), since okAction() starts the fade through it.
    myTransparencyHandler = std::make_unique<TransparencyFader>(*this, 0, 100, 0.16);
    name_txt->setText(QString::fromStdString(welcomeName::cleaned(name)));
    // Setting an empty text on an empty field sends no textChanged, so the state of OK is worked
    // out here as well.
    buttonEnabled();
    name_txt->selectAll();
    name_txt->setFocus();
    exec();
    if (ok_)
        name = name_txt->text().toStdString();
    close();
    named = ok_;
    return named;
}

void windowWelcome::buttonEnabled()
{
    // ok_ is part of the condition so that a text change during the fade cannot enable OK again.
    ok_but->setEnabled(!ok_ && !name_txt->text().isEmpty());
}

void windowWelcome::okAction()
{
    if (ok_)
        return;
    // A refused name leaves the window open and the text in place for the user to correct.
    if (!validateName_(name_txt->text().toStdString())) {
        beep_();
        return;
    }
    // Set before the fade starts: from here mayClose() answers false to the menu's Close Window,
    // and a second okAction() returns at once.
    ok_ = true;
    // The choice is made: nothing may change it while the window fades.
    name_txt->setReadOnly(true);
    name_txt->setEnabled(false);
    ok_but->setEnabled(false);
    cancel_but->setEnabled(false);
    // Without a fader, as when init() has not run, the window is hidden at once.
    if (myTransparencyHandler)
        myTransparencyHandler->fadeOut();
    else
        hide();
}

void windowWelcome::fadingDone(std::int32_t)
{
    hide();
}

bool windowWelcomePrompt::init(std::string& name)
{
    // The empty beep selects the constructor's system beep. An empty startsAtLogin_ counts as
    // false, and the window then shows noLoginStartNote.
    windowWelcome window(validateName_, {}, startsAtLogin_ && startsAtLogin_());
    return window.init(name);
}

} // namespace velloq
