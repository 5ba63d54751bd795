/*
 * Carries SIGTERM and SIGINT from the signal handler, where few calls are allowed, to onSignal on
 * the Qt event loop. The handler gets no object pointer, so the sockets are shared by the whole
 * file and only one quitSignals may exist at a time.
 */
#include "app/quitsignals.h"

#include "platform/exceptions.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velloq {
namespace {

// The socket pair: the handler writes into [1], the event loop reads [0].
int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

quitSignals::quitSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal))
{
    // Non-blocking, so the handler cannot hang in write and the draining loop ends once the socket
    // is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        throw RuntimeException("cannot make the socket pair for quit signals");
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Three signals noted before the loop gets here are drained together and give one onSignal
        // call.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {}
        onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

quitSignals::~quitSignals()
{
    // The handlers go first, so that no later signal writes to a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    notifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

} // namespace velloq
