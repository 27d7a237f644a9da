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

#include "platform/drives.hpp"
#include "saved/panes.hpp"

namespace quill {

// What the parser may look up: the environment, the home folder, the
// mounted shares. `from_system` fills them from this process.
struct TypedPathLookups {
    std::function<std::optional<std::string>(const std::string&)> env;
    std::optional<std::string> home;
    // The folder holding GVfs mounts ($XDG_RUNTIME_DIR/gvfs) and the names
    // in it; the mount table for cifs shares.
    std::string gvfs_folder;
    std::function<std::vector<std::string>(const std::string&)> list_names;
    std::vector<platform::MountEntry> mounts;

    static TypedPathLookups from_system();
};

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

// Text → place. Relative text is read against `folder`, the pane's folder.
TypedPlace parse_typed_path(std::string_view text, std::string_view folder, const TypedPathLookups& lookups);
// "~" (alone or before "/"), %NAME%, $NAME and ${NAME} filled in; unknown
// names and other forms stay.
std::string expand_path_vars(std::string_view text, const TypedPathLookups& lookups);
// A lexical clean-up: repeated "/" become one, a trailing "/" and inner "."
// go, ".." stays.
std::string clean_path(std::string_view path);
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
