#pragma once
// The base of the small notices: a window with the application's menu bar
// that can be closed with File > Close Window, which it enables while it is
// in front.
#include "app/menucommands.h"

#include <QWidget>

#include <functional>

namespace velloq {

class noticeWindow : public QWidget, public menuWindow {
public:
    explicit noticeWindow(QWidget* parent = nullptr);

    void enableMenuItems(menuItemStates& items) override;
    bool menuItemChosen(const std::string& name) override;
};

// What the notices reach of the application: the preferences window,
// shown on a tab (0 Receiving ... 5 Log).
using showPreferencesTab = std::function<void(int tab)>;

} // namespace velloq
