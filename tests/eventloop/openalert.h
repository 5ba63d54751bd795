#pragma once
// The program's alert that is open on the screen, as the user would find it.
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace velloq::testing {

// The alert box that is open, or nullptr.
inline QMessageBox* openAlert()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace velloq::testing
