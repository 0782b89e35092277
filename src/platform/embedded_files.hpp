#pragma once
// A read-only file tree built into the program at build time.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lf {

struct embeddedFile {
    std::string_view path;  // relative to the tree's root, "/"-separated
    std::span<const std::uint8_t> bytes;
};

class fileTree {
public:
    fileTree() = default;
    explicit fileTree(std::vector<embeddedFile> files) : files_(std::move(files)) {}

    // The subtree under `folder` ("site"), or an error naming it.
    result<fileTree> sub(std::string_view folder) const;
    // True only for a file (not a folder) at exactly `path`.
    bool isRegular(std::string_view path) const;
    // The whole file, or none.
    std::optional<std::span<const std::uint8_t>> read(std::string_view path) const;

private:
    std::vector<embeddedFile> files_;
};

// Every file embedded from the repository's site/ folder, under "site/".
const fileTree& siteFiles();

}  // namespace lf
