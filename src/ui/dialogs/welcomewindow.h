#pragma once
// The first-run window that asks for the user's name, while the program
// starts and before anything of the network exists. It shows the about-box
// picture with a short text on the program, the characters a name may hold,
// and the proposed name, all of it selected. OK takes the name only when the
// application's name check passes it, and the window then fades out; Cancel
// (Escape, or File > Close Window) ends the start-up. Once OK has taken a
// name, the field and both buttons are disabled: the choice is made. Beside
// the instructions it says whether the program will start at each login,
// which this start decides (startupitemsutils.h), and where that changes.
#include "app/menucommands.h"
#include "settings/welcomeprompt.h"
#include "ui/controls/editfieldkeychecker.h"
#include "ui/controls/windowfading.h"
#include "ui/dialogs/aboutboxpicture.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velloq {

class windowWelcome : public QDialog, public transparentWindow, public closingMenuWindow {
public:
    static constexpr int windowWidth = 514;
    static constexpr int windowHeight = 451;
    static const char* const instructions;
    // What the window says of the login item when the start makes it, and
    // when it does not (run from its build tree, or turned off).
    static const char* const startsAtLoginNote;
    static const char* const noLoginStartNote;
    // The characters the name field refuses as they are typed or pasted.
    static constexpr const char* forbiddenCharacters = ";|";

    // validateName: the application's name check, which shows its own alert
    // when it refuses, by default the check of the name alone (before the
    // start-up, no people are known); beep: the system's beep by default;
    // startsAtLogin: whether this start makes the login item.
    explicit windowWelcome(std::function<bool(const std::string&)> validateName = {}, std::function<void()> beep = {},
                           bool startsAtLogin = true);
    ~windowWelcome() override;

    // Runs the dialog modally with name proposed (cleaned to pass the name
    // check). True: OK took the name, which is now in name exactly as typed.
    // False: cancelled, and name is unchanged. The window is closed when it returns.
    bool init(std::string& name);
    // OK is enabled exactly while the field holds a character and no choice is made.
    void buttonEnabled();
    // True once OK has taken a name.
    bool ok() const { return ok_; }

    void setTransparencyOpacity(float opacity) override { setWindowOpacity(opacity); }
    void fadingDone(std::int32_t direction) override;

    backdropCanvas* aboutBox_cnv = nullptr;
    QLabel* instructions_lbl = nullptr;
    QLabel* loginItem_lbl = nullptr;
    QLabel* names_lbl = nullptr;
    QLabel* username_lbl = nullptr;
    editFieldKeyChecker* name_txt = nullptr;
    QPushButton* cancel_but = nullptr;
    QPushButton* ok_but = nullptr;

private:
    bool mayClose() const override { return !ok_; }
    void closeByMenu() override { close(); }
    void okAction();

    std::function<bool(const std::string&)> validateName_;
    std::function<void()> beep_;
    std::unique_ptr<TransparencyFader> myTransparencyHandler;
    bool ok_ = false;
};

// The welcome window as the identity settings ask it: a new window for each
// question, each with the application's name check, and saying what
// startsAtLogin answers when it is asked (the settings are read by then).
class windowWelcomePrompt : public WelcomePrompt {
public:
    windowWelcomePrompt(std::function<bool(const std::string&)> validateName, std::function<bool()> startsAtLogin)
        : validateName_(std::move(validateName))
        , startsAtLogin_(std::move(startsAtLogin))
    {
    }
    bool init(std::string& name) override;

private:
    std::function<bool(const std::string&)> validateName_;
    std::function<bool()> startsAtLogin_;
};

} // namespace velloq
