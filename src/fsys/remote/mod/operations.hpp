#pragma once
// The single server operations the rest of the program uses. Each takes a
// path form, takes the calling thread's connection and, when a failure
// turns out to come from a connection that died, connects once more and
// repeats itself once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/folder_entry.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

struct dirent;

namespace quill {

// The user's text for an error: not found and refusals in words, the rest as they are.
std::string remote_error_text(const RemoteError& error);

// Runs `op` on the thread's connection; when it fails and the connection
// is no longer alive, logs "The connection dropped ({}); connecting again",
// connects again and runs it once more (no third try).
template <class T>
RemoteResult<T> with_reconnect(const ServerPath& server, const std::function<RemoteResult<T>(RemoteFs&)>& op) {
    auto conn = connection_for(server);
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto first = op(**conn);
    if (first || (*conn)->is_alive()) return first;
    log_connection_event(server, 1,
                         "The connection dropped (" + remote_error_text(first.error()) + "); connecting again");
    auto again = connection_for(server);
    if (!again) return std::unexpected(std::move(again.error()));
    return op(**again);
}

// Each operation on a server item comes in two forms: one for an item
// already read into its server and path (`item.path` is the path on the
// server), and one for an address text, which is read first (a text that
// isn't a server address fails with "not a server path").
RemoteResult<RemoteMeta> remote_stat(const ServerPath& item);
RemoteResult<RemoteMeta> remote_stat(std::string_view path);
RemoteResult<void> remote_make_folder(const ServerPath& item);
RemoteResult<void> remote_make_folder(std::string_view path);
RemoteResult<void> remote_remove_folder(const ServerPath& item);
RemoteResult<void> remote_remove_folder(std::string_view path);
// Makes the folder and any missing folders above it; "a file is in the way".
RemoteResult<void> ensure_server_folder(const ServerPath& item);
RemoteResult<void> ensure_server_folder(std::string_view path);
// Whether the item's server has symbolic links of its own (false when it
// can't be reached).
bool server_has_links(const ServerPath& item);
// Makes a link at the item with the target text as it stands; reads one.
RemoteResult<void> remote_make_link(const ServerPath& item, const std::string& target);
RemoteResult<std::string> remote_read_link(const ServerPath& item);
// Deletes a file, link or folder with everything in it (no reconnect).
RemoteResult<void> remote_delete(const ServerPath& item);
RemoteResult<void> remote_delete(std::string_view path);
// Both on one server, else "different servers".
RemoteResult<void> remote_rename(const ServerPath& from, const ServerPath& to);
RemoteResult<void> remote_rename(std::string_view from, std::string_view to);
RemoteResult<void> remote_write_file(std::string_view path, std::span<const std::byte> bytes);
// The file's bytes when it holds at most `limit` of them ("it's {}, too
// big" otherwise, also when more arrives than the server announced).
RemoteResult<std::vector<std::byte>> read_server_file(std::string_view path, std::uint64_t limit);
// A local copy of the file under the private folder for server copies,
// one folder per version of it, reused while its size matches.
RemoteResult<std::string> fetch_to_temp(std::string_view path, std::uint64_t limit);

// The folder's usable entries, with the listing's lines in the server's log.
RemoteResult<std::vector<RemoteEntry>> list_server_folder(const ServerPath& server, const std::string& folder);
// The same; `unsafe` learns how many items were left out as not safe to use.
RemoteResult<std::vector<RemoteEntry>> list_server_folder_counting(const ServerPath& server, const std::string& folder,
                                                                   std::size_t& unsafe);
// The folder's items as path forms, past the listing cache.
RemoteResult<std::vector<std::string>> list_server_folder_now(std::string_view path);
using ServerLister = std::function<RemoteResult<std::vector<RemoteEntry>>(const ServerPath&, const std::string&)>;
// The folder through a lister (cached_list or list_server_folder) as file-list entries.
Result<std::vector<FolderEntry>> list_server_folder_with(std::string_view path, const ServerLister& lister);

// The ssh client's arguments for a terminal in an SFTP folder, or none.
std::optional<std::vector<std::string>> ssh_terminal_args(std::string_view path);

// What Properties of a server item shows: its facts and link target, or the error's text.
struct ServerItemFacts {
    std::optional<RemoteMeta> meta;
    std::optional<std::string> link_target;
    std::string error;
};
struct ServerItemFactsJob {
    std::string path;
    Sender<ServerItemFacts> result;
};
void server_item_facts_job(ServerItemFactsJob job);

// One plain name a local file can have: not empty, "." or "..", no "/",
// "\" or NUL in it, so that a name written for another system never lands
// elsewhere. A ":" is an ordinary character here ("a:notes.txt").
bool plain_local_name(std::string_view name);
// The name when it can be a file name here; else (invalid data) "The
// server listed a name that can't be used on this computer: {}".
RemoteResult<std::string> local_name_for(std::string_view name);

// One entry of a local folder: links not followed for its own facts, but
// a link to a folder counts as a folder; special files are neither, size 0.
FolderEntry entry_from_local(int folder_fd, std::string_view name);
FolderEntry server_entry_to_folder_entry(const RemoteEntry& entry);

// The bytes that name one server file whatever way its address was
// written: kind, user, host, port and path, each text ended by 0xFF.
std::string server_identity_bytes(const ServerPath& server);

// SipHash-c-d over the bytes with the two keys; 1-3 names server copies.
std::uint64_t siphash(std::span<const std::byte> bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds);

// The private folder server copies live in: $XDG_RUNTIME_DIR/quillaton-remote,
// else the user's cache folder's quillaton/remote. Made with mode 0700 and
// refused when it is a link, someone else's, or open to others.
Result<std::string> edit_root();
// The program's folder in the user's cache folder: $XDG_CACHE_HOME/quillaton
// (when it is an absolute path), else ~/.cache/quillaton. Not made here.
std::string user_cache_folder();
// Makes (or checks) one such private folder, its parents as needed.
Result<std::string> private_folder(const std::string& path);

}  // namespace quill
