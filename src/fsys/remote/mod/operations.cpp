/*
 * Carries out file and folder operations on servers, given either a parsed ServerPath or an
 * address text that is parsed first. Most go through with_reconnect, which gets a callable it can
 * run on a connection, so such a callable has to start from scratch each time it runs. Listings
 * are timed, logged and filtered in list_server_folder_counting before anyone sees the entries.
 * fetch_to_temp combines several pieces: it looks at the item, hashes identity, size and time into
 * a folder name below the private edit_root, and downloads only when no matching copy is there.
 */
#include "fsys/remote/mod/operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/units.hpp"
#include "fsys/remote/part_files.hpp"

namespace quill {

namespace {

// ensure_server_folder treats this kind as final and doesn't try the parent folders after it.
std::unexpected<RemoteError> not_server_path() {
    return remote_fail(RemoteErrorKind::InvalidInput, "not a server path");
}

// A reader over bytes in memory.
class MemorySource final : public ByteSource {
public:
    // Borrows the bytes without copying them, so they have to outlive the reader.
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    // Gives out as much as fits and moves on: 10 bytes read with a buffer of 4 come as 4, 4, 2 and
    // then 0, which marks the end.
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
};

// A growing buffer that refuses to hold more than its limit: "it's {},
// too big" with the bytes that had arrived.
class LimitedSink final : public ByteSink {
public:
    explicit LimitedSink(std::uint64_t limit) : limit_(limit) {}
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        // Compares with the room left instead of adding sizes, and the min keeps the subtraction
        // from going below zero. With a limit of 100 and 90 bytes held, a block of 10 is taken and
        // one of 11 is refused whole.
        if (bytes.size() > limit_ - std::min<std::uint64_t>(limit_, data.size()))
            return remote_fail(RemoteErrorKind::Other,
                               fmt::format("it's {}, too big", format_size(data.size() + bytes.size())));
        data.insert(data.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::byte> data;

private:
    std::uint64_t limit_;
};

// The progress callback for transfers nobody watches: it answers true for whatever count it gets.
bool go_on(std::uint64_t) { return true; }

// b has to lie between 1 and 63; 0 would shift by 64, which is undefined for a 64-bit value.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Appends the lowest byte first whatever the machine's own byte order, so the result is the same
// everywhere: port 22 in two bytes gives 0x16, 0x00. More than 8 bytes would shift too far.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string remote_error_text(const RemoteError& error) {
    // Text produced on this side is already meant for the user and is shown unchanged, whatever
    // the error's kind.
    if (error.refused_here) return error.text;
    switch (error.kind) {
        case RemoteErrorKind::NotFound: return "It isn't there (the server says no such file or folder).";
        case RemoteErrorKind::PermissionDenied: return "The server refused: " + error.text;
        default: return error.text;
    }
}

RemoteResult<RemoteMeta> remote_stat(const ServerPath& item) {
    return with_reconnect<RemoteMeta>(item, [&](RemoteFs& fs) { return fs.stat(item.path); });
}

bool server_has_links(const ServerPath& item) {
    // False also stands for a failed connection, so a caller can't tell that apart from a server
    // without links.
    auto conn = connection_for(item);
    return conn && (*conn)->has_links();
}

RemoteResult<void> remote_make_link(const ServerPath& item, const std::string& target) {
    return with_reconnect<void>(item, [&](RemoteFs& fs) { return fs.make_link(item.path, target); });
}

RemoteResult<std::string> remote_read_link(const ServerPath& item) {
    return with_reconnect<std::string>(item, [&](RemoteFs& fs) { return fs.read_link(item.path); });
}

RemoteResult<void> remote_make_folder(const ServerPath& item) {
    return with_reconnect<void>(item, [&](RemoteFs& fs) { return fs.make_folder(item.path); });
}

RemoteResult<void> remote_remove_folder(const ServerPath& item) {
    return with_reconnect<void>(item, [&](RemoteFs& fs) { return fs.remove_folder(item.path); });
}

// Works upwards until it meets a folder that exists, then makes the missing ones on the way back
// down. For "/a/b/c" with only "/a" present it looks at c, b and a, then makes b and c.
RemoteResult<void> ensure_server_folder(const ServerPath& item) {
    if (auto meta = remote_stat(item)) {
        if (meta->is_dir) return {};
        // Nothing is removed to make room: a file of that name ends the whole chain with an error.
        return remote_fail(RemoteErrorKind::AlreadyExists, "a file is in the way");
    } else if (meta.error().kind == RemoteErrorKind::InvalidInput) {
        return std::unexpected(meta.error());
    }
    // Stat failures other than InvalidInput count as "missing". The climb ends at "/"; if even
    // that can't be looked at, the error of making it is what the caller sees.
    if (item.path != "/") {
        ServerPath up = item;
        up.path = std::string(quill::parent(item.path));
        if (auto done = ensure_server_folder(up); !done) return done;
    }
    return remote_make_folder(item);
}

RemoteResult<void> remote_delete(const ServerPath& item) {
    // Takes the connection once and gives it to remove_tree, so the whole removal runs on it and
    // not through with_reconnect.
    auto conn = connection_for(item);
    if (!conn) return std::unexpected(std::move(conn.error()));
    return remove_tree(**conn, item.path);
}

RemoteResult<void> remote_rename(const ServerPath& from, const ServerPath& to) {
    // A rename is a single request on one connection, so it can't span two servers. The separate
    // error kind lets a caller recognise this case.
    if (!from.same_server(to)) return remote_fail(RemoteErrorKind::CrossDevice, "different servers");
    return with_reconnect<void>(from, [&](RemoteFs& fs) { return fs.rename(from.path, to.path); });
}

namespace {

// An operation on the server item an address text names.
template <class T, class Op>
RemoteResult<T> on_address(std::string_view path, Op&& op) {
    // Turns the text into a ServerPath once, so the callables below never deal with an unparsable
    // address.
    const auto server = parse_server_path(path);
    if (!server) return not_server_path();
    return op(*server);
}

}  // namespace

RemoteResult<RemoteMeta> remote_stat(std::string_view path) {
    // The ServerPath argument selects the overload above; passing the text on would call this same
    // function again.
    return on_address<RemoteMeta>(path, [](const ServerPath& s) { return remote_stat(s); });
}
RemoteResult<void> remote_make_folder(std::string_view path) {
    return on_address<void>(path, [](const ServerPath& s) { return remote_make_folder(s); });
}
RemoteResult<void> remote_remove_folder(std::string_view path) {
    return on_address<void>(path, [](const ServerPath& s) { return remote_remove_folder(s); });
}
RemoteResult<void> ensure_server_folder(std::string_view path) {
    return on_address<void>(path, [](const ServerPath& s) { return ensure_server_folder(s); });
}
RemoteResult<void> remote_delete(std::string_view path) {
    return on_address<void>(path, [](const ServerPath& s) { return remote_delete(s); });
}

RemoteResult<void> remote_rename(std::string_view from, std::string_view to) {
    const auto a = parse_server_path(from);
    const auto b = parse_server_path(to);
    if (!a || !b) return not_server_path();
    return remote_rename(*a, *b);
}

// Uploads the bytes to the item's own path. They are only borrowed, and have to stay valid until
// this returns.
RemoteResult<void> remote_write_file(std::string_view path, std::span<const std::byte> bytes) {
    const auto server = parse_server_path(path);
    if (!server) return not_server_path();
    return with_reconnect<void>(*server, [&](RemoteFs& fs) {
        MemorySource source(bytes);  // afresh on each attempt: from the first byte
        return fs.upload(server->path, source, bytes.size(), go_on);
    });
}

RemoteResult<std::vector<std::byte>> read_server_file(std::string_view path, std::uint64_t limit) {
    const auto server = parse_server_path(path);
    if (!server) return not_server_path();
    auto meta = with_reconnect<RemoteMeta>(*server, [&](RemoteFs& fs) { return fs.stat(server->path); });
    if (!meta) return std::unexpected(std::move(meta.error()));
    // Refuses early, before anything is transferred. A file of exactly the limit is allowed.
    if (meta->size > limit)
        return remote_fail(RemoteErrorKind::Other, fmt::format("it's {}, too big", format_size(meta->size)));
    return with_reconnect<std::vector<std::byte>>(*server, [&](RemoteFs& fs) -> RemoteResult<std::vector<std::byte>> {
        // The announced size is only a hint: a server that sends more than
        // the limit is stopped once the limit is passed.
        LimitedSink sink(limit);
        // The size was checked against the limit above, so a wrong announcement can't reserve more
        // than that. Each attempt has its own sink, so bytes of a broken one aren't kept.
        sink.data.reserve(static_cast<std::size_t>(meta->size));
        auto done = fs.download(server->path, sink, go_on);
        if (!done) return std::unexpected(std::move(done.error()));
        // The explicit move is needed: a member of a local object would otherwise be copied.
        return std::move(sink.data);
    });
}

// Builds the bytes that identify an item for hashing. The 0xff marks, a byte that valid UTF-8
// doesn't contain, keep fields apart: user "ab" with host "c" differs from "a" with "bc". Changing
// the layout changes the folder names fetch_to_temp derives, so copies already there would no
// longer be found.
std::string server_identity_bytes(const ServerPath& server) {
    std::string bytes;
    put_le(bytes, static_cast<std::uint64_t>(server.kind), 8);
    bytes += server.user;
    bytes.push_back('\xff');
    bytes += server.host;
    bytes.push_back('\xff');
    put_le(bytes, server.port, 2);
    bytes += server.path;
    bytes.push_back('\xff');
    return bytes;
}

RemoteResult<std::string> fetch_to_temp(std::string_view path, std::uint64_t limit) {
    const auto server = parse_server_path(path);
    if (!server) return not_server_path();
    auto meta = with_reconnect<RemoteMeta>(*server, [&](RemoteFs& fs) { return fs.stat(server->path); });
    if (!meta) return std::unexpected(std::move(meta.error()));
    if (meta->is_dir) return remote_fail(RemoteErrorKind::Other, "it's a folder");
    if (meta->size > limit)
        return remote_fail(RemoteErrorKind::Other,
                           fmt::format("it's {}, too big to fetch for this", format_size(meta->size)));
    std::string bytes = server_identity_bytes(*server);
    // With size and time in the hash, a file that grows from 1200 to 1300 bytes gets another
    // folder and is fetched anew, while the older copy stays untouched.
    put_le(bytes, meta->size, 8);
    put_le(bytes, static_cast<std::uint64_t>(meta->modified), 8);
    const std::uint64_t hash = siphash(std::as_bytes(std::span(bytes)), 0, 0, 1, 3);
    std::string name(quill::name(server->path));
    if (name.empty()) name = "file";
    // The name comes from the server and becomes part of a local path, so one with a separator in
    // it has to stop here. The text itself comes back unchanged.
    auto usable = local_name_for(name);
    if (!usable) return std::unexpected(std::move(usable.error()));
    auto root = edit_root();
    if (!root) return remote_fail(RemoteErrorKind::Other, root.error().message);
    // Sixteen hex digits with leading zeros, so the folder names are equally long. The file keeps
    // its own name inside.
    const std::string folder = fmt::format("{}/{:016x}", *root, hash);
    const std::string local = folder + "/" + name;
    struct stat st {};
    // An earlier copy is used again if it is a regular file of the announced size; a shorter one
    // is fetched again. lstat doesn't follow links, so a link in that place isn't accepted as the
    // copy.
    if (::lstat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == meta->size)
        return local;
    // Makes one level only, since edit_root has already made the folder above. One that exists
    // already is fine.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // Saved at once, because later library calls may change errno.
        const int e = errno;
        return std::unexpected(error_from_errno(e, std::strerror(e)));
    }
    // No one else holds this control, so nothing outside can steer the download.
    TransferControl unwatched;
    if (auto done = download_file(*server, server->path, local, *meta, unwatched); !done)
        return std::unexpected(done.error());
    return local;
}

RemoteResult<std::vector<RemoteEntry>> list_server_folder(const ServerPath& server, const std::string& folder) {
    std::size_t unsafe = 0;
    return list_server_folder_counting(server, folder, unsafe);
}

RemoteResult<std::vector<RemoteEntry>> list_server_folder_counting(const ServerPath& server, const std::string& folder,
                                                                   std::size_t& unsafe) {
    // The measured time covers all that with_reconnect does, including a new connection where one
    // is needed.
    const auto started = std::chrono::steady_clock::now();
    unsafe = 0;
    auto listed = with_reconnect<std::vector<RemoteEntry>>(server, [&](RemoteFs& fs) {
        auto entries = fs.list(folder);
        // Has to be read right after list on the same backend. It is assigned and not added, so a
        // repeated attempt doesn't count twice.
        unsafe = fs.left_out_of_last_list();
        return entries;
    });
    if (!listed) {
        log_connection_event(server, 1, fmt::format("Couldn't list {}: {}", folder, remote_error_text(listed.error())));
        return listed;
    }
    const auto took = std::chrono::steady_clock::now() - started;
    const std::size_t n = listed->size();
    // Long listings mostly measure the transfer of their entries, so only those under 200 items
    // serve as a sample of the round trip.
    if (n < 200) record_round_trip(server, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
    log_connection_event(server, 0,
                         fmt::format("Listed {}: {} items in {} ms", folder, n,
                                     std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    std::vector<RemoteEntry> kept;
    kept.reserve(n);
    for (RemoteEntry& e : *listed) {
        // Unusable names are dropped and counted on top of the backend's own number; "." and ".."
        // go without being counted. If 10 entries hold both of these and one bad name, and the
        // backend left out 2, then 7 are kept and unsafe is 3.
        if (usable_entry_name(e.name)) kept.push_back(std::move(e));
        else if (e.name != "." && e.name != "..") ++unsafe;
    }
    if (unsafe > 0)
        log_connection_event(server, 1,
                             fmt::format("Left out {} item(s) in {} with names that aren't safe to use", unsafe, folder));
    return kept;
}

RemoteResult<std::vector<std::string>> list_server_folder_now(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return not_server_path();
    // Goes to the server directly, past the listing cache, and turns the names into full address
    // paths.
    auto listed = list_server_folder(*server, server->path);
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::vector<std::string> out;
    out.reserve(listed->size());
    for (const RemoteEntry& e : *listed) out.push_back(server->to_path(join(server->path, e.name)));
    return out;
}

Result<std::vector<FolderEntry>> list_server_folder_with(std::string_view path, const ServerLister& lister) {
    const auto server = parse_server_path(path);
    if (!server) return fail("not a server path");
    // The lister decides where the entries come from; this function only parses the address and
    // converts the result, with errors turned into text for the user.
    auto listed = lister(*server, server->path);
    if (!listed) return fail(remote_error_text(listed.error()));
    std::vector<FolderEntry> out;
    out.reserve(listed->size());
    for (const RemoteEntry& e : *listed) out.push_back(server_entry_to_folder_entry(e));
    return out;
}

std::optional<std::vector<std::string>> ssh_terminal_args(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server || server->kind != RemoteKind::Sftp) return std::nullopt;
    // -t asks for a terminal, which ssh doesn't set up by itself when it is given a command to
    // run.
    std::vector<std::string> args{"-t"};
    if (server->port != 22) {
        args.emplace_back("-p");
        args.push_back(std::to_string(server->port));
    }
    if (auto settings = site_settings_for(server->root_text()); settings && settings->key_file) {
        args.emplace_back("-i");
        args.push_back(*settings->key_file);
    }
    // Ends the options, so a user or host that begins with a dash isn't read as one.
    args.emplace_back("--");
    // Address brackets are part of the written form only: "[::1]" becomes "::1" for ssh.
    std::string_view host = server->host;
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    args.push_back(server->user.empty() ? std::string(host) : fmt::format("{}@{}", server->user, host));
    // The remote shell reads this text, so the path goes in single quotes, where only the quote
    // itself is special. The path /it's becomes '/it'\''s': close, an escaped quote, open again.
    std::string quoted = "'";
    for (char c : server->path) {
        if (c == '\'') quoted += "'\\''";
        else quoted.push_back(c);
    }
    quoted += "'";
    // The doubled braces are fmt's way of writing single ones. No shell starts if the folder can't
    // be entered, and exec puts the login shell in place of the first one, so leaving it ends the
    // session.
    args.push_back(fmt::format("cd {} && exec \"${{SHELL:-/bin/sh}}\" -l", quoted));
    return args;
}

// Sends exactly one result whether the look-up worked or not: either error is filled in or meta
// is. A link whose target can't be read still gets its other facts.
void server_item_facts_job(ServerItemFactsJob job) {
    ServerItemFacts facts;
    auto meta = remote_stat(job.path);
    if (!meta) {
        facts.error = remote_error_text(meta.error());
    } else {
        if (meta->is_link) {
            if (const auto server = parse_server_path(job.path)) {
                auto target = remote_read_link(*server);
                if (target) facts.link_target = std::move(*target);
            }
        }
        // A server that describes one item without its permissions (FTP
        // without MLST answers SIZE and MDTM) may give them on the item's
        // line in its folder's listing.
        if (!meta->permissions) {
            const auto server = parse_server_path(job.path);
            // Without a folder above the item there is no listing to search, and the permissions
            // stay unknown.
            const std::string_view folder = server ? parent(server->path) : std::string_view();
            if (server && !folder.empty()) {
                const std::string_view own = quill::name(server->path);
                if (auto listed = list_server_folder(*server, std::string(folder)))
                    for (const RemoteEntry& e : *listed)
                        if (e.name == own) {
                            // Only the permissions are taken over; the other facts remain those of
                            // the item's own stat.
                            meta->permissions = e.meta.permissions;
                            break;
                        }
            }
        }
        facts.meta = *meta;
    }
    job.result.send(std::move(facts));
}

bool plain_local_name(std::string_view name) {
    // The length 3 is needed: without it the list of characters would end at its own NUL and names
    // containing one would pass. The backslash is refused as well, though Linux allows it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

RemoteResult<std::string> local_name_for(std::string_view name) {
    if (!plain_local_name(name))
        return remote_fail(RemoteErrorKind::InvalidData,
                           fmt::format("The server listed a name that can't be used on this computer: {}", name));
    return std::string(name);
}

// Looks the name up relative to the open folder, so no full path is needed. If the item can't be
// examined, the entry still comes back with its name and hidden flag and the rest at their
// defaults.
FolderEntry entry_from_local(int folder_fd, std::string_view name) {
    FolderEntry entry;
    entry.name = std::string(name);
    entry.hidden = name.starts_with('.');
    struct stat st {};
    if (::fstatat(folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    // Times before 1970 become 0, which stands for unknown.
    entry.modified = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (S_ISLNK(st.st_mode)) {
        entry.is_link = true;
        struct stat target {};
        // The second call follows the link. A link that leads nowhere makes it fail and counts as
        // no folder.
        entry.is_dir = ::fstatat(folder_fd, entry.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    } else if (S_ISDIR(st.st_mode)) {
        entry.is_dir = true;
    } else if (S_ISREG(st.st_mode)) {
        entry.size = static_cast<std::uint64_t>(st.st_size);
    }
    return entry;
}

FolderEntry server_entry_to_folder_entry(const RemoteEntry& entry) {
    // Filled in by position, so this order has to match the fields of FolderEntry. A folder's size
    // is set to 0 whatever the server reported.
    return FolderEntry{entry.name,          entry.meta.is_dir ? 0 : entry.meta.size, entry.meta.modified,
                       entry.meta.is_dir,   entry.meta.is_link,
                       entry.name.starts_with('.')};
}

// SipHash with a free choice of rounds: c_rounds for each 8-byte word, d_rounds at the end.
// fetch_to_temp names folders by the result, so a different value for the same input would leave
// earlier copies unfound.
std::uint64_t siphash(std::span<const std::byte> bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds) {
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    // Puts bytes together lowest first, independent of the machine's byte order. count may be 0,
    // which gives 0, and at most 8.
    auto word_at = [&](std::size_t at, std::size_t count) {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < count; ++i) m |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
        return m;
    };
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = word_at(at, 8);
        v3 ^= m;
        for (int i = 0; i < c_rounds; ++i) round();
        v0 ^= m;
    }
    // The last word holds the 0 to 7 bytes left over and, in its top byte, the length modulo 256.
    // For 20 bytes, 16 go through the loop, 4 end up here and the top byte is 20. An empty input
    // still gets this word.
    const std::uint64_t last = word_at(whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
    v3 ^= last;
    for (int i = 0; i < c_rounds; ++i) round();
    v0 ^= last;
    // Marks the change from taking in data to the closing rounds.
    v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Makes the folder if needed, then checks it in either case, because the mode given to mkdir has
// no effect on one that was already there.
Result<std::string> private_folder(const std::string& path) {
    if (const std::string_view up = parent(path); !up.empty()) {
        std::error_code ec;
        // The error is ignored here: if the parents are missing, mkdir below fails and reports it.
        std::filesystem::create_directories(std::string(up), ec);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("Couldn't make the folder for server copies ({}): {}", path, std::strerror(errno)));
    struct stat st {};
    // lstat makes a link fail the folder test even if it points to a good folder. The mask allows
    // no rights for group or others: 0700 passes, while 0750 leaves 050 and is refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return fail(fmt::format("The folder for server copies ({}) isn't private to you, so it isn't used.", path));
    return path;
}

Result<std::string> edit_root() {
    static std::once_flag once;
    static std::string root;
    // The location is chosen once, so later changes of the environment have no effect and threads
    // agree on it. The folder itself is made and checked again on each call, which covers its
    // removal in between.
    std::call_once(once, [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // An empty or relative value is passed over, as it would make the place depend on the
        // current directory.
        if (runtime && runtime[0] == '/') {
            root = std::string(runtime) + "/quillaton-remote";
            return;
        }
        root = user_cache_folder() + "/remote";
    });
    return private_folder(root);
}

std::string user_cache_folder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/quillaton";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the result starts at "/.cache", so it is an absolute path in any case.
    return std::string(home && home[0] == '/' ? home : "") + "/.cache/quillaton";
}

}  // namespace quill
