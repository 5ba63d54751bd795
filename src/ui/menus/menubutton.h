#pragma once
// The menu button: a small picture button that opens its pop-up menu just
// below itself when pressed. It shows one of three pictures (normal, with
// the pointer over it, pressed), asks its owner for the menu before every
// opening and hands the owner the result of the choice.
//
// On a press the owner sees UpdateMenu, then MouseDown, then, once the menu
// has closed, Change with the menu that holds the chosen item (nullptr when
// nothing or a disabled item was chosen). MenuShown hears the menu open
// (true) and close (false), whatever the choice.
#include "ui/menus/hierarchicalpopupmenu.h"
#include "ui/menus/qtpopupmenus.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace velloq {

class menuCanvas : public QWidget {
public:
    explicit menuCanvas(QWidget* parent = nullptr);

    // The menu a press opens; the owner sets it in UpdateMenu.
    HCMenuRef Menu;

    // The owner's handlers of the button's events.
    std::function<void(int x, int y)> MouseDown;
    std::function<void(HCMenu* menu)> Change;
    std::function<void()> Open;
    std::function<void()> UpdateMenu;
    std::function<void(bool open)> MenuShown;

    // The three pictures; the normal one shows at once.
    void init(std::shared_ptr<QImage> normal, std::shared_ptr<QImage> over, std::shared_ptr<QImage> down);

    // The picture shown now; nullptr before init.
    const QImage* backdrop() const { return backdrop_.get(); }

    // The system menus that show the menu; a test gives its own.
    void setSystemMenus(systemMenus& menus) { menus_ = &menus; }

    // The framework's events of the canvas.
    void Event_Open();
    void Event_MouseEnter();
    void Event_MouseExit();
    // The press at (x, y) in the button's coordinates; returns true (handled).
    bool Event_MouseDown(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showPicture(const std::shared_ptr<QImage>& picture);

    std::shared_ptr<QImage> defaultPic_, mouseOverPic_, mouseDownPic_;
    std::shared_ptr<QImage> backdrop_;
    bool opened_ = false;
    qtSystemMenus qtMenus_;
    systemMenus* menus_ = &qtMenus_;
};

} // namespace velloq
