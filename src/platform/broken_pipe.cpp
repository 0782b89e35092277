#include "platform/broken_pipe.hpp"

#ifdef __linux__
#include <csignal>
#endif

namespace lf {

#ifdef __linux__
void endAsBrokenPipe() { std::raise(SIGPIPE); }
#else
void endAsBrokenPipe() {}
#endif

}  // namespace lf
