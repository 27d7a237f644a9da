/*
 * Keeps recent folder listings of servers in memory, and beside them a short log and timing record
 * for each server, in two process-wide stores with a lock each. Folder reads come in through
 * cached_list, which fetches with the lock released and then uses a per-server change counter to
 * decide whether the result may be stored. ListingCacheFs hands each operation to its backend and
 * calls forget_listing around those that alter something, which drops the affected folders and
 * moves the counter on. The log store is fed by the listing code in operations.cpp and read back
 * by a server's root text.
 */
#include "fsys/remote/mod/listing_cache.hpp"

#include <map>
#include <mutex>
#include <tuple>

#include "fsys/remote/mod/operations.hpp"

namespace quill {

namespace {

using ServerKey = std::tuple<std::string, std::string, std::uint16_t, std::uint8_t>;
using ListingKey = std::tuple<std::string, std::string, std::uint16_t, std::uint8_t, std::string>;

// The path is left out, so two addresses on one server give the same key. The lane isn't part of
// it either: connections on different lanes share their listings and their change counter.
ServerKey server_key(const ServerPath& s) { return {s.user, s.host, s.port, static_cast<std::uint8_t>(s.kind)}; }

// Compares the four leading fields by position and ignores the folder, so ServerKey and ListingKey
// have to keep those fields in the same order.
bool same_server(const ListingKey& key, const ServerKey& server) {
    return std::get<0>(key) == std::get<0>(server) && std::get<1>(key) == std::get<1>(server) &&
           std::get<2>(key) == std::get<2>(server) && std::get<3>(key) == std::get<3>(server);
}

// The entries are shared and const, so a reader can take the pointer under the lock and copy the
// vector after releasing it, even if the listing is evicted meanwhile.
struct CachedListing {
    std::shared_ptr<const std::vector<RemoteEntry>> entries;
    std::chrono::steady_clock::time_point stored_at;
};

// lock guards all the other fields. total_entries has to equal the summed sizes of the stored
// listings, which is why a single listing leaves through erase and not straight through the map.
struct ListingCache {
    std::mutex lock;
    std::map<ListingKey, CachedListing> listings;
    // Goes up by one with each forget_listing for the server. A server without a record counts as
    // 0, and records outlive the listings, so a fetch in progress can still compare.
    std::map<ServerKey, std::uint64_t> changes;
    std::size_t total_entries = 0;
    CacheClock clock;

    // The size is taken off first, because erasing the node ends the iterator and may free the
    // entries.
    void erase(std::map<ListingKey, CachedListing>::iterator it) {
        total_entries -= it->second.entries->size();
        listings.erase(it);
    }
    template <class Pred>
    void erase_if(Pred pred) {
        for (auto it = listings.begin(); it != listings.end();) {
            // Taken before the erase, which in a std::map invalidates just the iterator of the
            // removed node.
            auto next = std::next(it);
            if (pred(*it)) erase(it);
            it = next;
        }
    }
    // Reads clock, so the caller must hold lock. A replacement clock must not call back into the
    // cache, as the mutex isn't recursive.
    std::chrono::steady_clock::time_point now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
};

// Built once even when threads race for the first call. Since it is never deleted, a thread still
// running during exit doesn't find the mutex or the maps destroyed.
ListingCache& cache() {
    static ListingCache* c = new ListingCache();  // kept until exit
    return *c;
}

bool fresh(std::chrono::steady_clock::time_point stored, std::chrono::steady_clock::time_point now) {
    // The cast drops the fraction: a listing 59.9 seconds old counts as 59 and is fresh, one of
    // exactly 60 seconds isn't.
    return std::chrono::duration_cast<std::chrono::seconds>(now - stored).count() < 60;
}

// Both queues run from oldest to newest: new items go in at the back, and a full queue loses its
// front.
struct ServerLog {
    std::deque<LogLine> lines;
    std::deque<std::chrono::nanoseconds> samples;
};

struct ConnectionLog {
    std::mutex lock;
    // std::less<> allows lookups by string_view without building a std::string.
    std::map<std::string, ServerLog, std::less<>> servers;
};

ConnectionLog& connection_log() {
    static ConnectionLog* l = new ConnectionLog();  // kept until exit
    return *l;
}

}  // namespace

ListingCacheFs::ListingCacheFs(ServerPath server, std::shared_ptr<RemoteFs> backend)
    : server_(std::move(server)), backend_(std::move(backend)) {
    // Only user, host, port and kind matter for forgetting; the paths come with each call.
    server_.path = "/";
}

RemoteResult<RemoteMeta> ListingCacheFs::stat(const std::string& path) { return backend_->stat(path); }
// Asks the backend and never the cache. Remembered listings are served by cached_list, which sits
// above the connection.
RemoteResult<std::vector<RemoteEntry>> ListingCacheFs::list(const std::string& folder) {
    return backend_->list(folder);
}
std::size_t ListingCacheFs::left_out_of_last_list() const { return backend_->left_out_of_last_list(); }
RemoteResult<void> ListingCacheFs::make_folder(const std::string& path) {
    auto done = backend_->make_folder(path);
    // Forgetting after the call also moves the change counter, so a listing that was being fetched
    // while the folder was made won't be stored.
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::remove_folder(const std::string& path) {
    auto done = backend_->remove_folder(path);
    // This drops the removed folder's own listing and those below it as well as its parent's.
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::remove_file(const std::string& path) {
    auto done = backend_->remove_file(path);
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::rename(const std::string& from, const std::string& to) {
    // The old place is forgotten before the move starts and the new one once it is over; both
    // calls move the same server-wide counter.
    forget_listing(server_, from);
    auto done = backend_->rename(from, to);
    forget_listing(server_, to);
    return done;
}
RemoteResult<void> ListingCacheFs::download(const std::string& path, ByteSink& sink, const ProgressFn& progress) {
    return backend_->download(path, sink, progress);
}
RemoteResult<void> ListingCacheFs::upload(const std::string& path, ByteSource& source, std::uint64_t length,
                                          const ProgressFn& progress) {
    // Forgotten on both sides of the transfer: first so the old size isn't served while bytes are
    // moving, then again because another thread may have stored a listing with a half-sent file in
    // it.
    forget_listing(server_, path);
    auto done = backend_->upload(path, source, length, progress);
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                                 const ProgressFn& progress) {
    return backend_->download_from(path, offset, sink, progress);
}
RemoteResult<void> ListingCacheFs::upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress) {
    forget_listing(server_, path);
    auto done = backend_->upload_from(path, offset, source, length, progress);
    forget_listing(server_, path);
    return done;
}
UploadOpening ListingCacheFs::open_for_upload(const std::string& destination, const std::string& part) {
    auto found = backend_->open_for_upload(destination, part);
    forget_listing(server_, part);
    return found;
}
// Up to three folders can be affected: the one the item leaves, the one it arrives in and the one
// that holds the next part file.
RenameOpening ListingCacheFs::rename_and_open(const std::string& from, const std::string& to,
                                              const std::string& next_part) {
    forget_listing(server_, from);
    auto done = backend_->rename_and_open(from, to, next_part);
    forget_listing(server_, to);
    forget_listing(server_, next_part);
    return done;
}
bool ListingCacheFs::sends_beside_rename() { return backend_->sends_beside_rename(); }
RenameSending ListingCacheFs::rename_and_send(const std::string& from, const std::string& to,
                                              const std::string& next_part, ByteSource& source, std::uint64_t length,
                                              const ProgressFn& progress,
                                              std::optional<std::uint32_t> mode, std::int64_t time) {
    forget_listing(server_, from);
    auto done = backend_->rename_and_send(from, to, next_part, source, length, progress, mode, time);
    forget_listing(server_, to);
    forget_listing(server_, next_part);
    return done;
}
RemoteResult<RemoteMeta> ListingCacheFs::upload_and_settle(const std::string& path, std::uint64_t offset,
                                                           ByteSource& source, std::uint64_t length,
                                                           const ProgressFn& progress,
                                                           std::optional<std::uint32_t> mode, std::int64_t time,
                                                           std::unique_ptr<OpenedUpload> opened) {
    forget_listing(server_, path);
    // Ownership of the opened upload passes to the backend here, so opened must not be used
    // afterwards.
    auto done = backend_->upload_and_settle(path, offset, source, length, progress, mode, time, std::move(opened));
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::set_permissions(const std::string& path, std::uint32_t mode) {
    auto done = backend_->set_permissions(path, mode);
    // Listing entries carry permissions and times, so changing those makes the parent's listing
    // wrong too.
    forget_listing(server_, path);
    return done;
}
RemoteResult<std::string> ListingCacheFs::read_link(const std::string& path) { return backend_->read_link(path); }
bool ListingCacheFs::has_links() { return backend_->has_links(); }
RemoteResult<void> ListingCacheFs::make_link(const std::string& path, const std::string& target) {
    auto done = backend_->make_link(path, target);
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::set_modified(const std::string& path, std::int64_t time) {
    auto done = backend_->set_modified(path, time);
    forget_listing(server_, path);
    return done;
}
RemoteResult<void> ListingCacheFs::set_permissions_and_modified(const std::string& path, std::uint32_t mode,
                                                                std::int64_t time) {
    auto done = backend_->set_permissions_and_modified(path, mode, time);
    forget_listing(server_, path);
    return done;
}
RemoteResult<std::string> ListingCacheFs::start_folder() { return backend_->start_folder(); }
std::optional<RemoteSpace> ListingCacheFs::free_space(const std::string& path) { return backend_->free_space(path); }
bool ListingCacheFs::is_alive() { return backend_->is_alive(); }

// Serves a fresh copy or fetches a new one. The lock isn't held during the fetch, so a slow server
// doesn't block other readers; two threads that miss at once both go to the server.
RemoteResult<std::vector<RemoteEntry>> cached_list(const ServerPath& server, const std::string& folder) {
    ListingCache& c = cache();
    const ServerKey skey = server_key(server);
    ListingKey key{server.user, server.host, server.port, static_cast<std::uint8_t>(server.kind), folder};
    std::uint64_t counter = 0;
    {
        std::unique_lock guard(c.lock);
        if (auto it = c.listings.find(key); it != c.listings.end() && fresh(it->second.stored_at, c.now())) {
            auto shared = it->second.entries;
            guard.unlock();
            return *shared;
        }
        // Remembered before the fetch starts, to be compared with the value found after it.
        if (auto it = c.changes.find(skey); it != c.changes.end()) counter = it->second;
    }
    auto listed = list_server_folder(server, folder);
    if (!listed) return listed;
    auto shared = std::make_shared<const std::vector<RemoteEntry>>(*listed);
    std::lock_guard guard(c.lock);
    const auto it = c.changes.find(skey);
    // Something on the server was changed during the fetch, so the listing may show the state
    // before it. The caller still gets it, but it isn't stored.
    if ((it == c.changes.end() ? 0 : it->second) != counter) return listed;
    const auto now = c.now();
    c.erase_if([&](const auto& item) { return !fresh(item.second.stored_at, now); });
    // Another thread may have stored the same folder meanwhile. emplace wouldn't replace it, yet
    // its size would be added below and total_entries would drift.
    if (auto old = c.listings.find(key); old != c.listings.end()) c.erase(old);
    c.listings.emplace(std::move(key), CachedListing{shared, now});
    c.total_entries += shared->size();
    // Makes room in key order, not by age, so the new listing itself can go. One of 400,001
    // entries pushes out those sorted before it and then itself.
    while (!c.listings.empty() &&
           (c.listings.size() > kCachedListingLimit || c.total_entries > kCachedEntryLimit))
        c.erase(c.listings.begin());
    return listed;
}

// For "/a/b" this drops the listings of "/a", "/a/b" and whatever starts with "/a/b/"; the slash
// in the prefix keeps "/a/bc". For "/" the item becomes empty and the prefix "/", so the server's
// whole tree goes.
void forget_listing(const ServerPath& server, std::string_view path) {
    ListingCache& c = cache();
    const ServerKey skey = server_key(server);
    const std::size_t slash = path.rfind('/');
    const std::string parent =
        slash == std::string_view::npos || slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    const std::string item(trimmed);
    const std::string prefix = item + "/";
    std::lock_guard guard(c.lock);
    // Counted even when nothing is cached, since a fetch may be under way whose result is now out
    // of date.
    ++c.changes[skey];
    c.erase_if([&](const auto& entry) {
        if (!same_server(entry.first, skey)) return false;
        const std::string& f = std::get<4>(entry.first);
        return f == parent || f == item || f.starts_with(prefix);
    });
}

// A path that isn't a server address is ignored.
void forget_server_listings(std::string_view path) {
    const auto server = parse_server_path(path);
    if (!server) return;
    const ServerKey skey = server_key(*server);
    ListingCache& c = cache();
    std::lock_guard guard(c.lock);
    c.erase_if([&](const auto& entry) { return same_server(entry.first, skey); });
}

void clear_listing_cache() {
    ListingCache& c = cache();
    std::lock_guard guard(c.lock);
    c.listings.clear();
    // The map is cleared without erase, so the sum has to be reset by hand.
    c.total_entries = 0;
}

std::size_t cached_listing_count() {
    std::lock_guard guard(cache().lock);
    return cache().listings.size();
}

// Includes listings past their minute, which stay until the next store sweeps them out or a forget
// drops them.
std::size_t cached_entry_count() {
    std::lock_guard guard(cache().lock);
    return cache().total_entries;
}

// An empty function brings the steady clock back.
void set_listing_cache_clock(CacheClock clock) {
    std::lock_guard guard(cache().lock);
    cache().clock = std::move(clock);
}

// The first event of a server creates its record. At 500 lines the oldest goes before the new one
// is added, so the limit is never passed.
void log_connection_event(const ServerPath& server, std::uint8_t kind, std::string text) {
    const std::string root = server.root_text();
    ConnectionLog& log = connection_log();
    std::lock_guard guard(log.lock);
    ServerLog& record = log.servers[root];
    if (record.lines.size() >= kLogLineLimit) record.lines.pop_front();
    record.lines.push_back(LogLine{std::move(text), std::chrono::system_clock::now(), kind});
}

void record_round_trip(const ServerPath& server, std::chrono::nanoseconds duration) {
    const std::string root = server.root_text();
    ConnectionLog& log = connection_log();
    std::lock_guard guard(log.lock);
    ServerLog& record = log.servers[root];
    if (record.samples.size() >= kRoundTripSamples) record.samples.pop_front();
    record.samples.push_back(duration);
}

std::vector<LogLine> connection_log_lines(std::string_view root_text) {
    ConnectionLog& log = connection_log();
    std::lock_guard guard(log.lock);
    auto it = log.servers.find(root_text);
    if (it == log.servers.end()) return {};
    return {it->second.lines.begin(), it->second.lines.end()};
}

// Taking the smallest sample keeps one slow answer from counting: of 40, 38 and 900 ms the result
// is 38.
std::optional<std::chrono::nanoseconds> best_round_trip(std::string_view root_text) {
    ConnectionLog& log = connection_log();
    std::lock_guard guard(log.lock);
    auto it = log.servers.find(root_text);
    if (it == log.servers.end() || it->second.samples.empty()) return std::nullopt;
    return *std::min_element(it->second.samples.begin(), it->second.samples.end());
}

}  // namespace quill
