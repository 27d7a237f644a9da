#pragma once
// What a file operation hands back so the analysis can be brought up to
// date without a full rescan: each path it changed, read again.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan.hpp"

namespace quill {

// A path read again after a change, with what is there now; no node when
// the path can no longer be read (its entry goes).
struct TreeUpdate {
    std::string path;
    std::optional<ScanNode> node;
};

// The components of `path` below `root`, both taken lexically ("." and
// ".." worked out, trailing "/" ignored), as bytes; none when the path
// doesn't lie inside the root. The root itself gives an empty list.
std::optional<std::vector<std::string>> names_below(std::string_view path, std::string_view root);

// Reads each path again that lies inside `root` (component by component);
// paths outside it, and all of them without a root, are left out. Runs on
// the worker of the job that changed the paths.
std::vector<TreeUpdate> rescan_paths(const std::vector<std::string>& paths, const std::optional<std::string>& root,
                                     const ScanOptions& options);

}  // namespace quill
