#include "platform/embedded_files.hpp"

#include <algorithm>
#include <string>

// siteFiles() itself is generated from site/ by cmake/site.cmake (target lf_site).

namespace lf {

namespace {

// A folder name as a tree accepts it: "/"-separated, no empty, "." or ".." part.
bool validFolder(std::string_view folder) {
    if (folder.empty()) return false;
    std::size_t start = 0;
    while (start <= folder.size()) {
        auto end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        auto part = folder.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

result<fileTree> fileTree::sub(std::string_view folder) const {
    if (!validFolder(folder)) return error{errorKind::folderInvalid, std::string(folder)};
    // Like a directory view: a folder without files gives an empty tree, so a
    // missing site shows up as its first missing asset.
    std::vector<embeddedFile> inner;
    for (const auto& file : files_) {
        if (file.path.size() > folder.size() && file.path.starts_with(folder) && file.path[folder.size()] == '/')
            inner.push_back({file.path.substr(folder.size() + 1), file.bytes});
    }
    return fileTree(std::move(inner));
}

bool fileTree::isRegular(std::string_view path) const {
    return std::any_of(files_.begin(), files_.end(), [&](const embeddedFile& f) { return f.path == path; });
}

std::optional<std::span<const std::uint8_t>> fileTree::read(std::string_view path) const {
    for (const auto& file : files_)
        if (file.path == path) return file.bytes;
    return std::nullopt;
}

}  // namespace lf
