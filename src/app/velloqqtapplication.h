#pragma once
// The Qt application of the program: the event loop, which hands a
// run-time exception that escaped an event handler to the application
// object. One it takes is handled there and the event counts as done; any
// other goes on out of the event loop and ends the program.
#include <QApplication>

namespace velloq {

class VelloqQtApplication : public QApplication {
public:
    VelloqQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace velloq
