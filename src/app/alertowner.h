#pragma once
// The window an alert belongs to: the window that was active when the alert
// was raised. The alert is shown over it, and once answered the keyboard
// focus goes back to it and to the field that had it, so that the user can
// type on where the alert interrupted (a refused port number, say).
#include <QPointer>
#include <QWidget>

namespace velloq {

class alertOwner {
public:
    // Takes the active window and its focus field now.
    alertOwner();

    // The window to show the alert over; nullptr when none was active.
    QWidget* window() const { return window_; }
    // Makes the window active again and gives the focus back to its field.
    void giveBackFocus() const;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

} // namespace velloq
