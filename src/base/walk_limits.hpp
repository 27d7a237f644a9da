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

// A long path cut in its middle at folder boundaries, to about `longest`
// bytes: its start and its end, with "/…/" between them.
// shortened_path("/a/b/c/d/e/f", 8) == "/a/…/e/f"
inline std::string shortened_path(std::string_view path, std::size_t longest = 100) {
    if (path.size() <= longest) return std::string(path);
    const std::size_t head_end = path.rfind('/', longest / 2);
    const std::size_t tail_start = path.find('/', path.size() - longest / 2);
    if (head_end == std::string_view::npos || tail_start == std::string_view::npos || head_end >= tail_start)
        return std::string(path);
    return std::string(path.substr(0, head_end)) + "/…" + std::string(path.substr(tail_start));
}

// "{} is nested deeper than 256 levels; the rest was left out", the path
// shortened.
inline std::string nested_too_deep_text(std::string_view path) {
    return shortened_path(path) + " is nested deeper than " + std::to_string(kWalkDepthLimit) +
           " levels; the rest was left out";
}

}  // namespace quill
