#pragma once
// Symbolic links copied as links between this computer and servers whose
// protocol has links of their own: the link is made again with the same
// target text, whether that target is relative, leads outside or is
// missing. Where the server has no links, each gives nothing and the copy
// goes on as it does for any other item.
#include <optional>
#include <string>

#include "base/error.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {

// The local link `local` made on the server at `server.path`.
std::optional<Result<void>> send_link_as_link(const std::string& local, const ServerPath& server);

// The server link at `server.path` made as a local link at `local` (never
// over anything that is there).
std::optional<Result<void>> fetch_link_as_link(const ServerPath& server, const std::string& local);

// A server link made again on another server (or elsewhere on its own);
// nothing unless both have links.
std::optional<Result<void>> copy_link_between(const ServerPath& from, const ServerPath& to);

}  // namespace quill
