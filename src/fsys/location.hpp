#pragma once
// Where an item lives, said once: on this computer, inside an archive file
// or on a server. A path text is read into an ItemLocation at the edge (a
// command, a drop, a job's start) and handed inward as it is, so nothing
// further in reads the text again to find out which kind of item it is.
//
// Over the three kinds one interface, ItemStore, gives an item's facts, a
// folder's items, an item's bytes, and renames, removes and sends to the
// Trash. The store is picked by the location's kind: the local one takes
// only local locations, so a server address never reaches a local system
// call through it; an archive item is only read; a server has no Trash.
//
// The refusal rules of copies and moves live here too, each written once:
// a folder never goes inside itself, an archive item is only copied, and a
// move into the folder the items are already in does nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"
#include "platform/trash.hpp"

namespace quill {

// What the engine knows of one item: its size, whether it is a folder (a
// link never is) and its modification time in Unix seconds when known.
struct ItemFacts {
    std::uint64_t size = 0;
    bool is_dir = false;
    std::optional<std::int64_t> modified;
};

enum class LocationKind : std::uint8_t { Local = 0, Archive = 1, Server = 2 };

// One item's place, parsed once from its path text. The text is kept byte
// for byte as given; the parts are what the text says:
//   Local:   the path ("/home/u/a", "a/b", bytes that are no UTF-8 kept);
//   Archive: the archive file and the "/"-separated path inside it (never
//            empty: the archive file itself is a local item);
//   Server:  the server and the path on it ("/" for its root).
// A path runs inside an archive only through an archive file, a regular
// file with an archive ending (split_archive): one through a folder whose
// name merely ends like an archive ("/data/x.zip/a" with x.zip a folder),
// or through a missing item, is local.
class ItemLocation {
public:
    ItemLocation() = default;
    // Reads a path text. Only a path with an archive ending in it asks the
    // file system anything: whether that component is an archive file.
    static ItemLocation parse(std::string_view text);
    // A local item by its path, read as nothing else (an entry of a local
    // folder's listing is one, whatever its name).
    static ItemLocation local(std::string path);
    // The item on a server at `item.path`.
    static ItemLocation on_server(ServerPath item);

    LocationKind kind() const { return kind_; }
    bool is_local() const { return kind_ == LocationKind::Local; }
    bool is_archive() const { return kind_ == LocationKind::Archive; }
    bool is_server() const { return kind_ == LocationKind::Server; }

    // The text this location was read from, or the one built for it.
    const std::string& text() const { return text_; }
    // The local path: set only for a local item, so that only a local item
    // can reach a local system call.
    const std::string* local_path() const { return is_local() ? &path_ : nullptr; }
    // Archive: the archive file and the path inside it.
    const std::string& archive_file() const { return path_; }
    const std::string& inner() const { return inner_; }
    // Server: the server, its `path` the item's path there.
    const ServerPath& server() const { return server_; }

    // The last component as bytes; empty for "/" and a server's root.
    std::string name() const;
    // The folder holding the item: the archive file for an item at the top
    // of an archive; none for "/", a bare name and a server's root.
    std::optional<ItemLocation> parent() const;
    // The item `name` inside this folder (inside an archive when this is
    // an archive file, never when it is a folder, whatever its name).
    ItemLocation child(std::string_view name) const;
    // Same place: one server and path, one archive and inner path, or one
    // local path compared component by component ("/a/b/" equals "/a/b").
    bool same_place(const ItemLocation& other) const;
    // The text as the user reads it in messages.
    std::string display() const;

    bool operator==(const ItemLocation&) const = default;

private:
    LocationKind kind_ = LocationKind::Local;
    std::string text_;
    std::string path_;   // local path, or the archive file
    std::string inner_;  // inside the archive
    ServerPath server_;
};

// Whether `inner` is `outer` or lies inside it, comparing the spelled
// paths component by component ("/a/b/../c" lies in "/a").
bool spelled_within(std::string_view inner, std::string_view outer);
// Whether two local path texts name the same place component by component.
bool same_place_text(std::string_view a, std::string_view b);

// The locations of several path texts, each parsed once.
std::vector<ItemLocation> parse_locations(const std::vector<std::string>& texts);

// What an archive item's change is refused with: the archive is only read.
inline constexpr std::string_view kInsideArchive =
    "That's inside an archive, which Quillaton only reads. Copy or extract the items to a folder to change them.";
// What a server item's Trash is refused with.
inline constexpr std::string_view kServerHasNoTrash =
    "A server has no Trash: an item on a server can only be deleted permanently.";

// One item of a folder's listing.
struct ListedItem {
    ItemLocation location;
    ItemFacts facts;
};

// The operations every kind of place offers. An operation a kind can't do
// fails with the sentence for it; operations on two locations (rename)
// need both in the store's kind.
class ItemStore {
public:
    virtual ~ItemStore() = default;
    // The item's own facts (a link is not followed).
    virtual Result<ItemFacts> facts(const ItemLocation& item) = 0;
    // The folder's items in the listing's order.
    virtual Result<std::vector<ListedItem>> list(const ItemLocation& folder) = 0;
    // The bytes of a file holding at most `limit` of them.
    virtual Result<std::string> read(const ItemLocation& file, std::uint64_t limit) = 0;
    // Replaces (or makes) a file with `bytes`.
    virtual Result<void> write(const ItemLocation& file, std::string_view bytes) = 0;
    // Makes one folder.
    virtual Result<void> make_folder(const ItemLocation& folder) = 0;
    // Renames without replacing anything ("There's already something at {}.").
    virtual Result<void> rename(const ItemLocation& from, const ItemLocation& to) = 0;
    // Deletes the item and everything in it for good.
    virtual Result<void> remove(const ItemLocation& item) = 0;
    // Moves the item to the Trash; gives where it lies there.
    virtual Result<platform::BinEntry> trash(const ItemLocation& item) = 0;
};

// A server's facts of an item as the engine's facts.
Result<ItemFacts> facts_from_remote(const RemoteResult<RemoteMeta>& meta);

// The store for a kind, and the one for a location's kind.
ItemStore& store_of(LocationKind kind);
inline ItemStore& store_for(const ItemLocation& item) { return store_of(item.kind()); }

// The refusal rules of copies and moves.

// Whether a copy or move of `items` into `target` must be refused because
// the target is one of the items or lies inside one. Local items are
// compared by the identity (device and file number) of the target and each
// folder above it where the file system gives one, so a target reached
// through a link or a bind mount counts; server and archive items by
// their text, on one server or in one archive.
bool is_inside_itself(const std::vector<ItemLocation>& items, const ItemLocation& target);
// Whether the item lies directly in `folder` (by identity for local
// folders that exist, else by text).
bool lies_directly_in(const ItemLocation& item, const ItemLocation& folder);
// A move into the folder the items already lie in does nothing: true when
// every item lies directly in the target (and for no items).
bool move_changes_nothing(const std::vector<ItemLocation>& items, const ItemLocation& target);
// The one refusal a drop or paste shows: inside itself, or for a move, a
// move that changes nothing.
inline bool refuses_copy_or_move(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy) {
    return is_inside_itself(items, target) || (!copy && move_changes_nothing(items, target));
}
// An item inside an archive is only ever copied: true when any is.
bool any_inside_archive(const std::vector<ItemLocation>& items);
// The copy-or-move flag a request really gets: a copy when any item lies
// inside an archive.
inline bool copies_anyway(const std::vector<ItemLocation>& items, bool copy) {
    return copy || any_inside_archive(items);
}

// Path-text forms of the rules above, for callers that hold texts.
bool is_inside_itself(const std::vector<std::string>& items, std::string_view target);
bool refuses_copy_or_move(const std::vector<std::string>& items, std::string_view target, bool copy);

}  // namespace quill
