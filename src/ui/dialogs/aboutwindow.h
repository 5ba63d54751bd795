#pragma once
// The about box: a window without title bar over the about-box picture,
// with the program's version and a link-like label that starts an e-mail
// to the maker. It fades in when opened and fades out, then closes, when it
// is clicked anywhere; File > Close Window closes it at once. Held down
// while the box is made, the Alt (Option) key starts a one-line credits
// ticker along its bottom edge.
#include "app/menucommands.h"
#include "platform/clock.h"
#include "ui/controls/windowfading.h"
#include "ui/dialogs/aboutboxpicture.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class windowAbout;

// The strip along the bottom edge that the credits crawl through; it paints
// the text alone, so the picture shows around it.
class creditsStrip : public QWidget {
public:
    creditsStrip(windowAbout& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    windowAbout& owner_;
};

class windowAbout : public QWidget, public transparentWindow, public closingMenuWindow {
public:
    static constexpr int windowWidth = 514;
    static constexpr int windowHeight = 329;
    static const char* const credits;

    // The one about box, made (over parent) when none is open. The ticker
    // runs when the Alt key is down as it is made.
    static windowAbout* get(QWidget* parent, std::function<void()> emailMaker, std::shared_ptr<QImage> picture);

    // emailMaker: starts the e-mail to the maker (the application's command
    // for it); picture: the backdrop.
    windowAbout(QWidget* parent, bool optionKeyDown, std::function<void()> emailMaker,
                std::shared_ptr<QImage> picture = aboutBoxPicture(nullptr));
    ~windowAbout() override;

    // Shows the box fully transparent, sets the version and fades it in;
    // again on an open box, it fades in anew. It opens over its parent, the
    // main window, whole on the screen and clear of the main window.
    void init();

    void setTransparencyOpacity(float opacity) override { setWindowOpacity(opacity); }
    void fadingDone(std::int32_t direction) override;

    // One step of the ticker.
    void Timer1_Action();
    // The fader in use; nullptr before init.
    TransparencyFader* fader() const { return myTransparencyHandler.get(); }

    backdropCanvas* aboutBox_cnv = nullptr;
    QLabel* version = nullptr;
    creditsStrip* thanks_cnv = nullptr;
    QLabel* email = nullptr;
    Timer Timer1;

    std::int32_t x = 0;
    std::string theString;
    std::int32_t theStringLength = 0;

protected:
    void closeByMenu() override { close(); }
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> emailMaker_;
    std::unique_ptr<TransparencyFader> myTransparencyHandler;
};

} // namespace velloq
