#pragma once
// Which storage device holds a local path, for deciding whether a drop
// copies (another device) or moves (the same one).
#include <cstdint>
#include <optional>
#include <string_view>

namespace quill::platform {

// The device number of the path, or of its nearest ancestor that exists
// (a path being made need not exist yet); none for a relative path with no
// existing ancestor or when nothing can be read.
std::optional<std::uint64_t> device_of(std::string_view path);

}  // namespace quill::platform
