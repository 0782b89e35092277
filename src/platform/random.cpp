#include "platform/random.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace lf {

result<std::array<std::uint8_t, 24>> randomBytes24() {
    std::array<std::uint8_t, 24> bytes{};
#ifdef _WIN32
    NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), ULONG(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return error{errorKind::randomStatus, std::to_string(status)};
#else
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error{errorKind::randomFailed, std::strerror(errno)};
        }
        filled += std::size_t(n);
    }
#endif
    return bytes;
}

}  // namespace lf
