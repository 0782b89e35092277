/*
 * Re-raises a signal under its default action; does nothing on Windows.
 */
#include "platform/end_by_signal.hpp"

#include <csignal>

namespace lf {

void endBySignal(int number) {
#ifdef _WIN32
    (void)number;
#else
    // Otherwise a handler still installed would catch the raise.
    std::signal(number, SIG_DFL);
    std::raise(number);
#endif
}

}  // namespace lf
