#include "platform/volume.hpp"

#include <sys/stat.h>

#include <string>

#include "base/path.hpp"

namespace quill::platform {

std::optional<std::uint64_t> device_of(std::string_view path) {
    // Up one level at a time until the root or a bare name has been tried.
    for (std::string_view p = path; !p.empty(); p = parent(p)) {
        struct stat st {};
        if (::stat(std::string(p).c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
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
