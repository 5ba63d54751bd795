#pragma once
// The least windows behind the menu commands, until the window code brings
// its own: a preferences window with nothing to edit yet and the standard
// about box. The main window is the program's.
#include "app/commandwindows.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace velloq {

class QtCommandWindows : public menuCommandWindows {
public:
    explicit QtCommandWindows(QWidget* mainWindow);

    void preferencesInit(bool show, int tab) override;
    void aboutInit() override;
    bool otherWindowVisible() override;
    void HomePopOut() override;

private:
    QPointer<QWidget> mainWindow_;
    QPointer<QDialog> preferences_;
};

} // namespace velloq
