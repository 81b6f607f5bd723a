/*
 * Keeps the latest stop signal's number in a flag for polling, 0 until one comes.
 */
#include "host/stop_signals.h"

#include <initializer_list>

namespace zb::host {
namespace {

volatile sig_atomic_t g_stop_signal = 0;

void ask_to_stop(int signal_number) { g_stop_signal = signal_number; }

}  // namespace

void ignore_write_signals()
{
    // A write to a closed pipe or past the size limit then returns an error.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void handle_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = ask_to_stop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction at_start;
        // A signal ignored at the start, as under nohup, stays ignored.
        if (sigaction(signal_number, nullptr, &at_start) == 0 && at_start.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
}

const volatile sig_atomic_t *stop_flag() { return &g_stop_signal; }

}  // namespace zb::host
