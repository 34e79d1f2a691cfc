#include "signals.h"

#include <atomic>
#include <csignal>

namespace mp3cover {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

extern "C" void onInterrupt(int signal) {
    requested.store(true);
    // Some platforms reset the handler before calling it.
    std::signal(signal, onInterrupt);
}

}  // namespace

void deferInterruptions() noexcept {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // A closed terminal, and Ctrl-\, end a run as Ctrl-C does.
#ifdef SIGHUP
    std::signal(SIGHUP, onInterrupt);
#endif
#ifdef SIGQUIT
    std::signal(SIGQUIT, onInterrupt);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool interruptionRequested() noexcept { return requested.load(); }

}  // namespace mp3cover
