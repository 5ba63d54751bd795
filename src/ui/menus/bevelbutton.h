#pragma once
// A bevel button with a pop-up menu. Its icon is built from the owner's
// picture, a small downward arrow at the right that marks it as a menu
// button and, when a count is set, that number above the arrow; a darker
// copy shows while it is pressed. Its caption is cut with an ellipsis to
// fit beside the icon, while getCaption answers the whole caption. An
// attacher lists its items in the button's menu (attacheditemsmenu.h).
#include "attachments/attacheditemsmenu.h"
#include "ui/menus/hierarchicalpopupmenu.h"
#include "ui/menus/qtpopupmenus.h"

#include <QImage>
#include <QPushButton>

#include <functional>
#include <memory>

namespace velloq {

class bevelPopUp : public QPushButton, public attachedItemsMenu {
public:
    explicit bevelPopUp(QWidget* parent = nullptr);

    // The menu a press opens; filled by the owner.
    HCMenuRef Menu;
    // Appends an item to Menu (made when there is none); "-" is a separator.
    void appendMenuItem(const std::string& text, bool enabled) override;

    // The owner's handlers of the button's events.
    std::function<void(HCMenu* menu)> Change;
    std::function<void()> Open;
    std::function<void(int x, int y)> MouseDown;

    // The framework's events of the button.
    void Event_Open();
    // The press at (x, y) in the button's coordinates; returns true (handled).
    bool Event_MouseDown(int x, int y);

    // The owner's picture; the icon is built anew from it.
    void setIcon(std::shared_ptr<QImage> picture);
    // The picture as the owner set it, read back as the whole caption is
    // (builtIcon is what shows: the picture with the arrow and the count).
    std::shared_ptr<QImage> getIcon() const { return theIcon; }
    // Shows text cut to fit; getCaption answers it whole.
    void setCaption(const std::string& text);
    std::string getCaption() const { return captionReal; }
    void refreshIcon();
    // The count drawn above the arrow; none when 0 or less.
    void setSmallNum(std::int32_t count);
    // To be called by the owner after it changed the button's size.
    void resized();

    // The built icons: shown normally, and while pressed. Pure white is
    // their transparent colour.
    const QImage& builtIcon() const { return myIcon; }
    const QImage& builtIconDimmed() const { return myIconDimmed; }

    // text cut to fit room pixels as measured by width: with an ellipsis
    // "…", or its first two characters when not even one character and the
    // ellipsis fit; whole when the ellipsis alone does not fit.
    static QString fitCaption(const QString& text, int room, const std::function<int(const QString&)>& width);

    // The system menus that show the menu; a test gives its own.
    void setSystemMenus(systemMenus& menus) { menus_ = &menus; }

protected:
    void makePictures();

    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QImage myIcon;
    QImage myIconDimmed;
    std::string captionReal;
    std::int32_t smallNum = 0;
    std::shared_ptr<QImage> theIcon;

private:
    void showIcon(const QImage& picture);

    bool opened_ = false;
    qtSystemMenus qtMenus_;
    systemMenus* menus_ = &qtMenus_;
};

} // namespace velloq
