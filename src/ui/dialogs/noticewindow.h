#pragma once
// The base of the small notices: a window with the application's menu bar
// that can be closed with File > Close Window, which it enables while it is
// in front, and whose default button answers Return as in a dialog.
#include "app/menucommands.h"

#include <QPushButton>
#include <QWidget>

#include <functional>

namespace velloq {

class noticeWindow : public QWidget, public closingMenuWindow {
public:
    explicit noticeWindow(QWidget* parent = nullptr);

protected:
    void closeByMenu() override { close(); }
    // The button that Return and Enter press.
    void setDefaultButton(QPushButton* button);
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* defaultButton_ = nullptr;
};

// What the notices reach of the application: the preferences window,
// shown on a tab (0 Receiving ... 5 Log).
using showPreferencesTab = std::function<void(int tab)>;

} // namespace velloq
