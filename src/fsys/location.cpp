/*
 * Reads path texts into typed locations and carries out file operations on them. parse tries a
 * server address first, then a path running inside an archive file, and takes everything else as
 * local; parent and child derive new locations by changing the part that matters for the kind and
 * rebuilding the text from it. store_of picks one of three stores by kind, and a store given a
 * location of another kind answers with an error. The rules for copies and moves combine
 * comparison by text with file identities from the platform, because links can give one folder
 * several spellings.
 */
#include "fsys/location.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "platform/file_ops.hpp"
#include "platform/replace_file.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Copies the piece into a string of its own, so the result doesn't depend on how long the path it
// was cut from lives.
std::string last_piece(std::string_view path) { return std::string(quill::name(path)); }

// The split of a path that runs inside an archive file; none for the
// archive file itself, which is a local item.
std::optional<ArchivePath> inside_archive(std::string_view text) {
    auto split = split_local_archive(text);
    // An empty inner path means the text names the archive file itself. Giving none here makes
    // parse fall through to a local item, which keeps the rule that an Archive location has a
    // non-empty inner path.
    if (!split || split->inner.empty()) return std::nullopt;
    return split;
}

}  // namespace

// Both paths are normalised by their text alone, so links aren't resolved and neither path has to
// exist. Then the components of outer must match those at the same positions in inner: "/a/b/../c"
// becomes "/a/c", whose first two components "/" and "a" match "/a". Since whole components are
// compared, "/ab" doesn't lie within "/a".
bool spelled_within(std::string_view inner, std::string_view outer) {
    const fs::path t = fs::path(std::string(inner)).lexically_normal();
    const fs::path i = fs::path(std::string(outer)).lexically_normal();
    auto ti = t.begin();
    for (auto ii = i.begin(); ii != i.end(); ++ii, ++ti) {
        if (ii->empty()) continue;
        if (ti == t.end() || *ti != *ii) return false;
    }
    return true;
}

// The order of the tests decides the kind: a text that parses as a server address never gets to
// the archive split, and only what neither test accepts becomes local. text_ keeps the given bytes
// in all three cases, while path_, inner_ and server_ are filled only as the kind needs.
ItemLocation ItemLocation::parse(std::string_view text) {
    ItemLocation out;
    out.text_ = std::string(text);
    if (auto server = parse_server_path(text)) {
        out.kind_ = LocationKind::Server;
        out.server_ = std::move(*server);
        return out;
    }
    if (auto split = inside_archive(text)) {
        out.kind_ = LocationKind::Archive;
        out.path_ = std::move(split->archive);
        out.inner_ = std::move(split->inner);
        return out;
    }
    // kind_ is still its default, Local, so only the path has to be set.
    out.path_ = out.text_;
    return out;
}

// Nothing is parsed or looked up, so a path such as "/data/x.zip/a" stays local here even where
// parse would find an archive.
ItemLocation ItemLocation::local(std::string path) {
    ItemLocation out;
    // The copy into text_ has to come before the move on the next line, which empties the
    // argument.
    out.text_ = path;
    out.path_ = std::move(path);
    return out;
}

ItemLocation ItemLocation::on_server(ServerPath item) {
    ItemLocation out;
    out.kind_ = LocationKind::Server;
    // The text is built while item is still whole; after the move below, its path could no longer
    // be read.
    out.text_ = item.to_path(item.path);
    out.server_ = std::move(item);
    return out;
}

std::vector<ItemLocation> parse_locations(const std::vector<std::string>& texts) {
    std::vector<ItemLocation> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(ItemLocation::parse(t));
    return out;
}

// A server's root has no last component, so it is caught before the split. Archive items take
// their name from the inner path: for "docs/a.txt" inside an archive the name is "a.txt".
std::string ItemLocation::name() const {
    switch (kind_) {
        case LocationKind::Server: return server_.path == "/" ? std::string() : last_piece(server_.path);
        case LocationKind::Archive: return last_piece(inner_);
        case LocationKind::Local: break;
    }
    return last_piece(path_);
}

// Works on the parts alone and asks no file system, so a parent is given even for an item that
// doesn't exist. The text is rebuilt together with the parts, because ServerStore hands text() to
// most remote operations but server().path to others, and the two must name the same item.
std::optional<ItemLocation> ItemLocation::parent() const {
    switch (kind_) {
        case LocationKind::Server: {
            if (server_.path == "/") return std::nullopt;
            ItemLocation up = *this;
            up.server_.path = quill::parent(server_.path);
            up.text_ = up.server_.to_path(up.server_.path);
            return up;
        }
        case LocationKind::Archive: {
            const auto slash = inner_.rfind('/');
            // No slash means the item is at the top of the archive, so its parent is the archive
            // file. That is a local item: for inner "a" in "/d/x.zip" the result is a fresh Local
            // location "/d/x.zip", not an Archive one with an empty inner path.
            if (slash == std::string::npos) {
                ItemLocation file;
                file.text_ = file.path_ = path_;
                return file;
            }
            ItemLocation up = *this;
            // Drops the last inner component: inner "a/b/c" in "/d/x.zip" gives inner "a/b" and
            // the text "/d/x.zip/a/b".
            up.inner_ = inner_.substr(0, slash);
            up.text_ = path_ + "/" + up.inner_;
            return up;
        }
        case LocationKind::Local: break;
    }
    const std::string_view up_path = quill::parent(path_);
    if (up_path.empty()) return std::nullopt;
    ItemLocation up;
    up.text_ = up.path_ = std::string(up_path);
    return up;
}

// Starts from a copy, so a child on a server keeps its server and a child in an archive keeps its
// archive file. Neither case parses text again; only a local path that is an archive file goes
// back through parse.
ItemLocation ItemLocation::child(std::string_view name) const {
    ItemLocation out = *this;
    switch (kind_) {
        case LocationKind::Server:
            out.server_.path = join(server_.path, name);
            out.text_ = out.server_.to_path(out.server_.path);
            return out;
        case LocationKind::Archive:
            out.inner_ = inner_ + "/" + std::string(name);
            out.text_ = path_ + "/" + out.inner_;
            return out;
        case LocationKind::Local: break;
    }
    // A child of an archive file lies inside the archive; a folder holds
    // local items, also one whose name ends like an archive, and one whose
    // name has no archive ending needs no look at the file system to say so.
    if (!is_archive_file(path_)) return local(join(path_, name));
    // With "/d/x.zip" being an archive file, the child "a" is parsed from "/d/x.zip/a" and comes
    // out as an Archive location with inner "a".
    return parse(join(path_, name));
}

// More lenient than operator==, which also compares the texts byte for byte. Here the local path
// or the archive file's path is normalised first, while the inner path must match exactly.
// Locations of different kinds are never the same place.
bool ItemLocation::same_place(const ItemLocation& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case LocationKind::Server: return server_ == other.server_;
        case LocationKind::Archive: return inner_ == other.inner_ && same_place_text(path_, other.path_);
        case LocationKind::Local: break;
    }
    return same_place_text(path_, other.path_);
}

// Appending "" leaves each normalised path with one trailing slash, so "/a/b" and "/a/b/" both
// become "/a/b/" and compare equal. Only the text is used: two spellings that meet through a link
// count as different places.
bool same_place_text(std::string_view a, std::string_view b) {
    return fs::path(std::string(a)).lexically_normal() / "" == fs::path(std::string(b)).lexically_normal() / "";
}

// For messages only: the lossy text may differ from the real bytes, so it must not be used to open
// or look up the item.
std::string ItemLocation::display() const {
    if (is_server()) return server_.root_text() + server_.path;
    return utf8_lossy(text_);
}

// The rules.

namespace {

// The identity of a local item, or of the archive file an archive item
// lies in; none for server items and what can't be read.
std::optional<platform::ItemIdentity> identity_of(const ItemLocation& item) {
    // local_path() is null for archive and server items, so only a local item gets an identity
    // here. The others are judged by inside_by_text alone.
    if (const std::string* path = item.local_path()) return platform::item_identity(*path, false);
    return std::nullopt;
}

// The local folder whose identity chain a target has: the path itself, or
// for a target inside an archive, the archive file's folder.
std::optional<std::string> local_anchor(const ItemLocation& target) {
    // A target inside an archive gives the archive file's path, so a local folder that holds the
    // archive can still be recognised above the target. A server target has no local anchor.
    if (const std::string* path = target.local_path()) return *path;
    if (target.is_archive()) return target.archive_file();
    return std::nullopt;
}

// Tells whether target is item or lies below it, judged by spelling. A server location matches
// only another one on the same server. Local and archive texts are compared with each other too,
// so a target inside "/d/x.zip" counts as lying within the local item "/d/x.zip".
bool inside_by_text(const ItemLocation& item, const ItemLocation& target) {
    if (item.is_server() || target.is_server()) {
        if (!item.is_server() || !target.is_server() || !item.server().same_server(target.server())) return false;
        const std::string& s = item.server().path;
        const std::string& t = target.server().path;
        // The root needs its own case: the check below looks for a slash right after the item's
        // path, and for "/" that position already holds the first letter of a name.
        if (s == "/") return true;
        // The slash after the prefix keeps siblings apart: for the item "/a", the target "/a/b"
        // has a '/' at index 2 and matches, while "/ab" has a 'b' there and doesn't.
        return t == s || (t.size() > s.size() && t.starts_with(s) && t[s.size()] == '/');
    }
    return spelled_within(target.text(), item.text());
}

}  // namespace

// Checks all items by text first, which needs no file system, and only then by identity. The
// second pass finds targets that reach an item under another spelling, for instance through a
// link. An empty list gives false.
bool is_inside_itself(const std::vector<ItemLocation>& items, const ItemLocation& target) {
    for (const ItemLocation& item : items)
        if (inside_by_text(item, target)) return true;
    const auto anchor = local_anchor(target);
    if (!anchor) return false;
    std::vector<platform::ItemIdentity> chain;
    bool chain_read = false;
    for (const ItemLocation& item : items) {
        const auto id = identity_of(item);
        if (!id) continue;
        // The target's chain is the same for every item, so it is read at most once, and not at
        // all when no item has an identity.
        if (!chain_read) {
            chain = platform::folder_identity_chain(*anchor);
            chain_read = true;
        }
        if (std::find(chain.begin(), chain.end(), *id) != chain.end()) return true;
    }
    return false;
}

// Identities decide when both folders are local and both can be read; then a link and the folder
// it leads to can count as one. If either identity is missing, or a location isn't local, the
// comparison falls back to same_place. An item without a parent, such as "/", lies in no folder.
bool lies_directly_in(const ItemLocation& item, const ItemLocation& folder) {
    const auto parent = item.parent();
    if (!parent) return false;
    if (parent->is_local() && folder.is_local()) {
        const auto a = platform::item_identity(*parent->local_path(), true);
        const auto b = platform::item_identity(*folder.local_path(), true);
        if (a && b) return *a == *b;
    }
    return parent->same_place(folder);
}

bool move_changes_nothing(const std::vector<ItemLocation>& items, const ItemLocation& target) {
    // all_of is true for an empty list, so refuses_copy_or_move refuses a move of nothing but not
    // a copy of nothing.
    return std::all_of(items.begin(), items.end(), [&](const ItemLocation& i) { return lies_directly_in(i, target); });
}

bool any_inside_archive(const std::vector<ItemLocation>& items) {
    return std::any_of(items.begin(), items.end(), [](const ItemLocation& i) { return i.is_archive(); });
}

// Parsing may ask the file system whether a component is an archive file, so the answer depends on
// what is on disk at the time of the call.
bool is_inside_itself(const std::vector<std::string>& items, std::string_view target) {
    return is_inside_itself(parse_locations(items), ItemLocation::parse(target));
}

bool refuses_copy_or_move(const std::vector<std::string>& items, std::string_view target, bool copy) {
    return refuses_copy_or_move(parse_locations(items), ItemLocation::parse(target), copy);
}

// The stores.

Result<ItemFacts> facts_from_remote(const RemoteResult<RemoteMeta>& meta) {
    if (!meta) return fail(remote_error_text(meta.error()));
    ItemFacts f;
    // A link to a folder counts as a plain item, as in LocalStore::facts, where lstat reports the
    // link itself. Code that walks down into folders therefore doesn't follow links.
    f.is_dir = meta->is_dir && !meta->is_link;
    f.size = f.is_dir ? 0 : meta->size;
    // A time of zero or less is taken as unknown and leaves modified empty.
    if (meta->modified > 0) f.modified = meta->modified;
    return f;
}

namespace {

std::unexpected<Error> wrong_kind(const ItemLocation& item, std::string_view where) {
    return fail(fmt::format("{} isn't {}.", item.display(), where));
}

// Takes the error number as a value, since errno may be changed by any call made between the
// failure and the message.
std::unexpected<Error> system_failure(std::string_view what, const std::string& path, int error) {
    return fail(fmt::format("{} {}: {}", what, utf8_lossy(path), std::strerror(error)));
}

// Items on this computer. Every operation takes its path from a local
// location only; anything else is refused before any system call.
class LocalStore final : public ItemStore {
public:
    Result<ItemFacts> facts(const ItemLocation& item) override {
        const std::string* path = item.local_path();
        if (!path) return not_here(item);
        struct stat st {};
        // lstat describes a link itself instead of what it points to, so a link to a folder has
        // is_dir false and a broken link still has facts.
        if (::lstat(path->c_str(), &st) != 0) return fail(fmt::format("{} isn't there.", *path));
        ItemFacts f;
        f.is_dir = S_ISDIR(st.st_mode);
        f.size = f.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        return f;
    }
    Result<std::vector<ListedItem>> list(const ItemLocation& folder) override {
        const std::string* path = folder.local_path();
        if (!path) return not_here(folder);
        std::error_code ec;
        fs::directory_iterator it(*path, ec);
        if (ec) return fail(ec.message());
        std::vector<ListedItem> out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // What a folder holds is local, whatever its names end with.
            ItemLocation child = ItemLocation::local(join(*path, it->path().filename().native()));
            // An entry whose facts can't be read, for instance because it was deleted after the
            // folder was opened, is left out and doesn't fail the whole listing.
            if (auto f = facts(child)) out.push_back(ListedItem{std::move(child), *f});
        }
        return out;
    }
    // Reads in pieces of up to 32768 bytes and checks the limit before each piece is appended, so
    // the result never grows beyond it. A file of exactly limit bytes is accepted. With a limit of
    // 40000 and a file of 50000 bytes, a first full piece passes and the second one brings the
    // total to 50000, which fails.
    Result<std::string> read(const ItemLocation& file, std::uint64_t limit) override {
        const std::string* path = file.local_path();
        if (!path) return not_here(file);
        // O_NOFOLLOW makes the open fail when the last component is a link, in line with facts,
        // which doesn't follow links either. Links higher up in the path are still followed.
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return system_failure("Couldn't read", *path, errno);
        std::string bytes;
        char buffer[1 << 15];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before any bytes arrived; it is simply tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                // Saved before close, which may set errno itself.
                const int error = errno;
                ::close(fd);
                return system_failure("Couldn't read", *path, error);
            }
            if (got == 0) break;
            if (bytes.size() + static_cast<std::size_t>(got) > limit) {
                ::close(fd);
                return fail(fmt::format("it's {}, too big", format_size(bytes.size() + static_cast<std::size_t>(got))));
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return bytes;
    }
    Result<void> write(const ItemLocation& file, std::string_view bytes) override {
        const std::string* path = file.local_path();
        if (!path) return not_here(file);
        if (auto done = platform::replace_file_contents(*path, bytes); !done)
            return fail(fmt::format("Couldn't write {}: {}", utf8_lossy(*path), done.error().reason()));
        return {};
    }
    Result<void> make_folder(const ItemLocation& folder) override {
        const std::string* path = folder.local_path();
        if (!path) return not_here(folder);
        // Makes one level only: a missing parent folder or an existing item is an error. The
        // process's umask takes its bits away from 0777.
        if (::mkdir(path->c_str(), 0777) != 0) return system_failure("Couldn't make", *path, errno);
        return {};
    }
    Result<void> rename(const ItemLocation& from, const ItemLocation& to) override {
        const std::string* a = from.local_path();
        const std::string* b = to.local_path();
        if (!a) return not_here(from);
        if (!b) return not_here(to);
        // With RENAME_NOREPLACE the kernel checks the target and renames in one step, so nothing
        // that appears at the new path in between can be overwritten. A file system without
        // support for the flag gives another error, reported by the general message below.
        if (::renameat2(AT_FDCWD, a->c_str(), AT_FDCWD, b->c_str(), RENAME_NOREPLACE) == 0) return {};
        if (errno == EEXIST) return fail(fmt::format("There's already something at {}.", *b));
        return fail(fmt::format("Couldn't rename: {}", std::strerror(errno)));
    }
    Result<void> remove(const ItemLocation& item) override {
        const std::string* path = item.local_path();
        if (!path) return not_here(item);
        return platform::remove_tree_forced(*path);
    }
    Result<platform::BinEntry> trash(const ItemLocation& item) override {
        const std::string* path = item.local_path();
        if (!path) return not_here(item);
        return platform::move_to_trash(*path);
    }

private:
    static std::unexpected<Error> not_here(const ItemLocation& item) { return wrong_kind(item, "on this computer"); }
};

// Items inside an archive file: only read, never changed.
class ArchiveStore final : public ItemStore {
public:
    Result<ItemFacts> facts(const ItemLocation& item) override {
        if (!item.is_archive()) return wrong_kind(item, "inside an archive");
        auto f = archive_entry_facts(item.archive_file(), item.inner());
        if (!f) return fail(fmt::format("{} isn't there.", item.text()));
        return *f;
    }
    Result<std::vector<ListedItem>> list(const ItemLocation& folder) override {
        if (!folder.is_archive()) return wrong_kind(folder, "inside an archive");
        auto rows = list_archive_folder(folder.archive_file(), folder.inner());
        if (!rows) return std::unexpected(rows.error());
        std::vector<ListedItem> out;
        out.reserve(rows->size());
        for (const ArchiveEntry& row : *rows) {
            // Folders get size 0 whatever the archive records, as in the other stores.
            ItemFacts f{row.is_dir ? 0 : row.size, row.is_dir, std::nullopt};
            if (row.modified > 0) f.modified = row.modified;
            out.push_back(ListedItem{folder.child(row.name), f});
        }
        return out;
    }
    Result<std::string> read(const ItemLocation& file, std::uint64_t limit) override {
        if (!file.is_archive()) return wrong_kind(file, "inside an archive");
        return read_archive_file(file.archive_file(), file.inner(), limit);
    }
    // The changing operations ignore their arguments and give the same refusal, even for a
    // location that isn't in an archive.
    Result<void> write(const ItemLocation&, std::string_view) override { return only_read(); }
    Result<void> make_folder(const ItemLocation&) override { return only_read(); }
    Result<void> rename(const ItemLocation&, const ItemLocation&) override { return only_read(); }
    Result<void> remove(const ItemLocation&) override { return only_read(); }
    Result<platform::BinEntry> trash(const ItemLocation&) override { return only_read(); }

private:
    static std::unexpected<Error> only_read() { return fail(std::string(kInsideArchive)); }
};

// Items on a server, through its connection; a server has no Trash.
class ServerStore final : public ItemStore {
public:
    Result<ItemFacts> facts(const ItemLocation& item) override {
        if (!item.is_server()) return not_there(item);
        const ServerPath& s = item.server();
        return facts_from_remote(with_reconnect<RemoteMeta>(s, [&](RemoteFs& fs) { return fs.stat(s.path); }));
    }
    // The entries' locations come from folder.child, so they carry the folder's server and a text
    // that matches their path.
    Result<std::vector<ListedItem>> list(const ItemLocation& folder) override {
        if (!folder.is_server()) return not_there(folder);
        auto listed = list_server_folder(folder.server(), folder.server().path);
        if (!listed) return fail(remote_error_text(listed.error()));
        std::vector<ListedItem> out;
        out.reserve(listed->size());
        for (const RemoteEntry& e : *listed)
            out.push_back(ListedItem{folder.child(e.name), *facts_from_remote(e.meta)});
        return out;
    }
    Result<std::string> read(const ItemLocation& file, std::uint64_t limit) override {
        if (!file.is_server()) return not_there(file);
        auto bytes = read_server_file(file.text(), limit);
        if (!bytes) return fail(remote_error_text(bytes.error()));
        // Built from pointer and size, so zero bytes within the file are kept.
        return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    Result<void> write(const ItemLocation& file, std::string_view bytes) override {
        if (!file.is_server()) return not_there(file);
        return done(remote_write_file(file.text(), std::as_bytes(std::span(bytes.data(), bytes.size()))));
    }
    Result<void> make_folder(const ItemLocation& folder) override {
        if (!folder.is_server()) return not_there(folder);
        return done(remote_make_folder(folder.text()));
    }
    Result<void> rename(const ItemLocation& from, const ItemLocation& to) override {
        if (!from.is_server()) return not_there(from);
        if (!to.is_server()) return not_there(to);
        // When facts can be read for the new path, something is there and the rename is refused
        // before remote_rename is called.
        if (facts(to)) return fail(fmt::format("There's already something at {}.", to.display()));
        return done(remote_rename(from.text(), to.text()));
    }
    Result<void> remove(const ItemLocation& item) override {
        if (!item.is_server()) return not_there(item);
        return done(remote_delete(item.text()));
    }
    Result<platform::BinEntry> trash(const ItemLocation&) override { return fail(std::string(kServerHasNoTrash)); }

private:
    static std::unexpected<Error> not_there(const ItemLocation& item) { return wrong_kind(item, "on a server"); }
    // Turns a remote result into the engine's own, with the remote error put into words.
    static Result<void> done(const RemoteResult<void>& result) {
        if (result) return {};
        return fail(remote_error_text(result.error()));
    }
};

}  // namespace

// Each store is made on the first call and shared from then on, so callers get a reference that
// stays valid and must not delete it. The stores have no fields, so sharing them between callers
// carries nothing over from one operation to the next.
ItemStore& store_of(LocationKind kind) {
    static LocalStore local;
    static ArchiveStore archive;
    static ServerStore server;
    switch (kind) {
        case LocationKind::Archive: return archive;
        case LocationKind::Server: return server;
        case LocationKind::Local: break;
    }
    return local;
}

}  // namespace quill
