#pragma once
// The Qt application of the program: the event loop, which hands a
// run-time exception that escaped an event handler to the application
// object. One it takes is handled there and the event counts as done; any
// other goes on out of the event loop and ends the program. An exception
// that leaves a cooperative thread takes the same road.
#include <QApplication>

#include <exception>

namespace velloq {

class VelloqQtApplication : public QApplication {
public:
    // Hands the exceptions that leave cooperative threads to
    // exceptionLeftThread while it exists.
    VelloqQtApplication(int& argc, char** argv);
    ~VelloqQtApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
    // A run-time exception that the application object takes is handled
    // there; any other is written to stderr and ends the event loop with a
    // failure status, as one out of an event handler does.
    static void exceptionLeftThread(std::exception_ptr escaped);
};

} // namespace velloq
