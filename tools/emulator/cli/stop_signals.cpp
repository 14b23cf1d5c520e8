#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace x10emu::console {
namespace {

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    // Taken synchronously by one thread: no handler runs at an arbitrary point
    // of another thread, and no signal can fall between a check and a wait.
    const sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, set] {
        int number = 0;
        if (sigwait(&set, &number) == 0 && !closing_) pipe_.notify();
    });
}

StopSignals::~StopSignals() {
    closing_ = true;
    // Still valid after the thread has ended, until it is joined.
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
}

}  // namespace x10emu::console
