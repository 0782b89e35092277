#pragma once
// Cryptographically strong random bytes from the operating system.

#include <array>
#include <cstdint>

#include "core/error.hpp"

namespace lf {

result<std::array<std::uint8_t, 24>> randomBytes24();

}  // namespace lf
