/*
 * Turns SIGINT and SIGTERM into a cancel of the run being watched. The handler takes no arguments
 * of its own, so it shares file-level state with the class: the constructor saves the old actions
 * before install() replaces them, and the destructor puts them back. watch() names the run,
 * onSignal() records the signal and cancels through that pointer, and CDefaultAction swaps in the
 * default action for its scope.
 */
#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace {

volatile std::sig_atomic_t lastSignal = 0;
std::atomic<pelzo::CRunControl*> watched{nullptr};
struct sigaction previousInt, previousTerm;

void onSignal(int sig) {
    if (lastSignal == SIGINT && sig == SIGINT) {
        // SIGINT is blocked while its own handler runs, so the raised one stays pending and ends
        // the process when this returns.
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    lastSignal = sig;
    if (pelzo::CRunControl* c = watched.load())
        c->cancel();
}

// A signal ignored when pelzo started (a background job of a shell script)
// stays ignored, as the shell meant.
bool ignoredInt = false, ignoredTerm = false;

void install(void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    if (!ignoredInt)
        sigaction(SIGINT, &sa, nullptr);
    if (!ignoredTerm)
        sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

static_assert(std::atomic<pelzo::CRunControl*>::is_always_lock_free, "the handler needs a lock-free pointer");

CInterrupts::CInterrupts() {
    sigaction(SIGINT, nullptr, &previousInt);
    sigaction(SIGTERM, nullptr, &previousTerm);
    ignoredInt = previousInt.sa_handler == SIG_IGN;
    ignoredTerm = previousTerm.sa_handler == SIG_IGN;
    install(onSignal);
}

CInterrupts::~CInterrupts() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

void CInterrupts::watch(pelzo::CRunControl* control) {
    watched.store(control);
    // A signal that came before the run was registered still cancels it.
    if (control && lastSignal)
        control->cancel();
}

int CInterrupts::received() const {
    return lastSignal;
}

// A signal that comes while the handlers change waits and then meets the
// default action.
CInterrupts::CDefaultAction::CDefaultAction() {
    sigset_t both, old;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    sigprocmask(SIG_BLOCK, &both, &old);
    install(SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

CInterrupts::CDefaultAction::~CDefaultAction() {
    install(onSignal);
}
