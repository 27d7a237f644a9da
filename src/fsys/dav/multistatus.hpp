#pragma once
// Reading a WebDAV server's folder answers: the multistatus document of a
// PROPFIND into items with their facts, those items into a folder's
// entries, and the small value readers (sizes, HTTP dates) they need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

// One response of a multistatus answer.
struct DavItem {
    std::string raw_path;  // the href's path, still percent-encoded
    std::string path;      // the same, decoded
    RemoteMeta meta;
    bool operator==(const DavItem&) const = default;
};

// The longest answer body read into memory (256 MiB).
inline constexpr std::uint64_t kDavAnswerLimit = 268'435'456;

// Every DAV: response of the document, in document order, with its facts
// from the propstats whose status is a 200 (or says none). A document that
// isn't well-formed XML gives "The server's answer couldn't be read: {}".
RemoteResult<std::vector<DavItem>> parse_multistatus(std::string_view text);

// The members of `folder` among the items: the folder's own entry, items
// that don't lie directly inside it and names no folder can hold ("", ".",
// "..", a "/" or NUL once decoded) are left out; the answer's order stays.
std::vector<RemoteEntry> folder_entries(std::string_view folder, const std::vector<DavItem>& items);

// The path of an href: an absolute address loses its scheme and host; the
// result stays percent-encoded.
std::string href_path(std::string_view href);

// A decimal size, blanks around it allowed, an optional "+"; none for
// anything else (a sign, letters, an overflow, an empty text).
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// An RFC 2822 date and time ("Sun, 06 Nov 1994 08:49:37 GMT", a numeric
// zone or a named US one) in Unix seconds; none when it isn't one.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace quill
