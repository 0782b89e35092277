#pragma once
// Hands an address to the system's handler for web addresses, without waiting.

#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/error.hpp"

namespace lf {

// Starts the handler ("rundll32.exe url.dll,FileProtocolHandler ADDRESS" on
// Windows, "xdg-open ADDRESS" elsewhere). Only a failure to start is reported.
maybeError openBrowser(const boost::asio::any_io_executor& executor, const std::string& address);

// Starts `args[0]`, found on the program path, with the rest as its arguments,
// its standard streams on the null device and (off Windows) in a session of its
// own, and returns at once. One background wait on `executor` reaps it; how it
// ended is ignored.
maybeError launchDetached(const boost::asio::any_io_executor& executor, const std::vector<std::string>& args);

}  // namespace lf
