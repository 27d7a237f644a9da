#pragma once
// Reading a WebDAV server's folder answers: the multistatus document of a
// PROPFIND into items with their facts as its bytes arrive, those items
// into a folder's entries, and the small value readers (sizes, HTTP dates)
// they need.
#include <cstdint>
#include <functional>
#include <memory>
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

// The longest answer body a request takes in (256 MiB).
inline constexpr std::uint64_t kDavAnswerLimit = 268'435'456;

// Takes each item of an answer as it is read.
using DavItemFn = std::function<void(DavItem)>;

// Reads a multistatus document as its bytes arrive, and hands each DAV:
// response to `on_item` as its element closes: the document is never held
// whole, only the part of it not read yet. A response counts with its first
// DAV: href (one without, or with an href over 64 KiB, is passed over) and
// its facts from the propstats whose status is a 200 (or says none); a
// response inside another is part of the outer one. Names are matched by
// their namespace, whatever its prefix. A document that isn't well-formed
// XML gives "The server's answer couldn't be read: {} (at byte {})"; so does
// one that declares entities (none is ever expanded or fetched) and one
// whose tag or comment runs on past 1 MiB.
class MultistatusReader {
public:
    explicit MultistatusReader(DavItemFn on_item);
    ~MultistatusReader();
    MultistatusReader(const MultistatusReader&) = delete;
    MultistatusReader& operator=(const MultistatusReader&) = delete;

    // The next bytes of the document. Once a call fails, every later call
    // gives that failure.
    RemoteResult<void> feed(std::string_view bytes);
    // The document's end: one that stops before its root element closes
    // fails.
    RemoteResult<void> finish();

private:
    struct Parse;
    std::unique_ptr<Parse> parse_;
};

// Every item of a whole document, by the reader's rules, in the order
// their responses close.
RemoteResult<std::vector<DavItem>> parse_multistatus(std::string_view text);

// A decoded server path as one resource: runs of "/" read as one, and no
// "/" at the end ("/" itself gives ""), so "/a//b/" and "/a/b" are one.
std::string resource_key(std::string_view path);

// Whether the item is the resource at `path` (a server path).
bool describes(const DavItem& item, std::string_view path);

// The entry an item gives among the members of `folder` (a server path),
// or none: the folder's own entry, items that don't lie directly inside it
// and names no folder can hold ("", ".", "..", a "/" or NUL once decoded)
// give none.
std::optional<RemoteEntry> folder_entry(std::string_view folder, const DavItem& item);

// The entries the items give in `folder`, in the items' order.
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
