#pragma once
// How far a walk over folders someone else lists goes: a server can list a
// folder inside itself for ever, so its walks stop this deep or at paths
// this long, and say where.
#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

inline constexpr std::size_t kWalkDepthLimit = 256;
inline constexpr std::size_t kWalkPathLimit = 4096;

// Whether a folder `depth` levels below the walk's start (1 for its own
// folders), at a path of `path_bytes`, lies past the limits.
inline bool past_walk_limits(std::size_t depth, std::size_t path_bytes) {
    return depth > kWalkDepthLimit || path_bytes > kWalkPathLimit;
}

// "{} is nested deeper than 256 levels; the rest was left out"
inline std::string nested_too_deep_text(std::string_view path) {
    return std::string(path) + " is nested deeper than " + std::to_string(kWalkDepthLimit) +
           " levels; the rest was left out";
}

}  // namespace quill
