#pragma once
// Typed paths: what a folder typed by hand into a pane's path box names.
// Local paths with "~" and %NAME% filled in, smb:// and \\server\share
// shares (found among the GVfs and cifs mounts), file:// addresses, server
// addresses and the words "This PC". Pure text work: nothing here reads the
// disk except through the lookups a caller hands in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/typed_path.hpp"
#include "saved/panes.hpp"

namespace quill {

// A place, or a message (an empty one asks to do nothing and show nothing).
struct TypedPlace {
    std::optional<Location> place;
    std::string error;
    bool operator==(const TypedPlace&) const = default;
};

struct ShareAddress {
    std::string server;  // may carry ":port"
    std::string share;
    std::string rest;  // "/"-separated, no trailing "/"
    bool operator==(const ShareAddress&) const = default;
};

// Text → place. A local folder is read by read_typed_folder: relative text
// against `folder`, the pane's folder.
TypedPlace parse_typed_path(std::string_view text, std::string_view folder, const TypedPathLookups& lookups);
// smb://[user@]server/share/rest or \\server\share\rest (also //…).
std::optional<ShareAddress> parse_share_address(std::string_view text);
// The local folder a mounted share is reached at, or the sentence why not.
TypedPlace share_folder(const ShareAddress& share, const TypedPathLookups& lookups);
// The folder to list and the name being typed; none before any "/".
std::optional<std::pair<std::string, std::string>> split_for_completion(std::string_view text,
                                                                        const TypedPathLookups& lookups);
// The longest beginning the names share, letter case aside, spelled as in
// the first name.
std::string common_prefix(const std::vector<std::string>& names);

}  // namespace quill
