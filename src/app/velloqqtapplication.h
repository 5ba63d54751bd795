#pragma once
// The Qt application of the program: the event loop. No exception crosses
// Qt's frames: one that escapes an event handler, whatever its type, is
// offered to the application object. One it takes is handled there and the
// event counts as done; any other run-time error goes to the exception
// reporter, which shows it and quits, as at every entry. Without an
// application object, and for any other exception, it is written to stderr
// and ends the event loop with a failure status. An exception that leaves a
// cooperative thread takes the same road.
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
    static void exceptionLeftThread(std::exception_ptr escaped);

private:
    // The road of both: left names what the exception left.
    static void takeEscaped(const std::exception_ptr& escaped, const char* left);
};

} // namespace velloq
