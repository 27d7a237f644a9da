#include "platform/volume.hpp"

#include <sys/stat.h>

#include <string>

namespace quill::platform {

std::optional<std::uint64_t> device_of(std::string_view path) {
    std::string p(path);
    while (!p.empty()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
        // Up one level: drop trailing separators, then the last component.
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        auto slash = p.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        if (p == "/") return std::nullopt;
        p.resize(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
}

std::optional<ItemIdentity> folder_identity(std::string_view path, bool follow) {
    const std::string p(path);
    struct stat st {};
    if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return ItemIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace quill::platform
