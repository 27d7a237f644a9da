#pragma once
// The one rule by which a typed folder is read, in the Files path box and
// the Storage Analysis "Folder to scan" box alike: "~" and variables filled
// in, relative text read against a folder, the result made absolute and
// lexically normal. Pure text work: nothing here reads the disk except
// through the lookups a caller hands in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.hpp"

namespace quill {

// What the readers of typed paths may look up: the environment, the home
// folder, the mounted shares. `from_system` fills them from this process.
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

// White space trimmed, then every double quote at both ends.
std::string_view unquote_typed(std::string_view text);

// "~" (alone or before "/"), %NAME%, $NAME and ${NAME} filled in; unknown
// names and other forms stay.
std::string expand_path_vars(std::string_view text, const TypedPathLookups& lookups);

// The folder a typed text names: a server address in its path form (a
// typed password left out), else the local path with "~" and variables
// filled in, read against `folder` when relative, made lexically normal.
// read_typed_folder("~/../t/./docs/", "/w", {home "/home/me"}) == "/home/t/docs"
std::string read_typed_folder(std::string_view text, std::string_view folder, const TypedPathLookups& lookups);

}  // namespace quill
