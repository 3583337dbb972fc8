/*
 * Turns SIGINT and SIGTERM into a normal QCoreApplication::quit through a self-pipe. The handler
 * only writes one byte to the pipe. A QSocketNotifier on the read end then runs the quit inside
 * the event loop.
 */
#include "pelwatch/quit_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace corvale::pelwatch {

namespace {

// The write end of the self-pipe: a signal handler may do no more than write to it.
int signalPipeWriteEnd = -1;

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipeWriteEnd, &byte, 1);
}

}  // namespace

bool QuitOnTerminationSignals() {
    int ends[2];
    // Non-blocking: the handler never waits on a full pipe, and the drain loop ends once the pipe
    // is empty. Close-on-exec keeps both ends out of programs this process starts.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    signalPipeWriteEnd = ends[1];
    auto* notifier =
        new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [readEnd = ends[0]] {
        char bytes[16];
        // Empties the pipe so the notifier does not fire again for bytes already handled.
        while (read(readEnd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace corvale::pelwatch
