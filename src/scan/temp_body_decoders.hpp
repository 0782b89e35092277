#pragma once
// TEMPORARY: minimal decoders for the bootstrap and error answers, used until
// the strict decoders of the device record land; then this file goes.

#include <optional>
#include <string>
#include <string_view>

namespace lf::tempdecode {

struct bootstrapResponse {
    std::string Product;
    std::optional<bool> Configured;
};
struct errorResponse {
    std::string Error;
};

std::optional<bootstrapResponse> decodeBootstrapResponse(std::string_view body);
std::optional<errorResponse> decodeErrorResponse(std::string_view body);

}  // namespace lf::tempdecode
