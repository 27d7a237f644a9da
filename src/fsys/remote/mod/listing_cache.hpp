#pragma once
// Two process-wide stores beside the connections: recent server listings
// (a folder read again within a minute comes from memory; every change
// made through a connection forgets what it may have made wrong), and each
// server's connection log with the times of recent small listings.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

// Wraps every connection the table hands out: forwards each operation and
// forgets the cached listings a change may have made wrong (whether the
// change succeeded or not).
class ListingCacheFs final : public RemoteFs {
public:
    ListingCacheFs(ServerPath server, std::shared_ptr<RemoteFs> backend);

    RemoteResult<RemoteMeta> stat(const std::string& path) override;
    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) override;
    std::size_t left_out_of_last_list() const override;
    RemoteResult<void> make_folder(const std::string& path) override;
    RemoteResult<void> remove_folder(const std::string& path) override;
    RemoteResult<void> remove_file(const std::string& path) override;
    RemoteResult<void> rename(const std::string& from, const std::string& to) override;
    RemoteResult<void> download(const std::string& path, ByteSink& sink, const ProgressFn& progress) override;
    RemoteResult<void> upload(const std::string& path, ByteSource& source, std::uint64_t length,
                              const ProgressFn& progress) override;
    RemoteResult<void> download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                     const ProgressFn& progress) override;
    RemoteResult<void> upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                   std::uint64_t length, const ProgressFn& progress) override;
    UploadOpening open_for_upload(const std::string& destination, const std::string& part) override;
    RenameOpening rename_and_open(const std::string& from, const std::string& to,
                                  const std::string& next_part) override;
    bool sends_beside_rename() override;
    RenameSending rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                  ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                  std::optional<std::uint32_t> mode, std::int64_t time) override;
    RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress,
                                               std::optional<std::uint32_t> mode, std::int64_t time,
                                               std::unique_ptr<OpenedUpload> opened) override;
    RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) override;
    RemoteResult<std::string> read_link(const std::string& path) override;
    bool has_links() override;
    RemoteResult<void> make_link(const std::string& path, const std::string& target) override;
    RemoteResult<void> set_modified(const std::string& path, std::int64_t time) override;
    RemoteResult<void> set_permissions_and_modified(const std::string& path, std::uint32_t mode,
                                                    std::int64_t time) override;
    RemoteResult<std::string> start_folder() override;
    std::optional<RemoteSpace> free_space(const std::string& path) override;
    bool is_alive() override;

    const std::shared_ptr<RemoteFs>& backend() const { return backend_; }

private:
    ServerPath server_;  // its identity; the path is unused
    std::shared_ptr<RemoteFs> backend_;
};

// At most this many listings, and this many entries summed over them.
inline constexpr std::size_t kCachedListingLimit = 32;
inline constexpr std::size_t kCachedEntryLimit = 400'000;

// The folder's listing from memory when stored less than 60 seconds ago,
// else from the server (list_server_folder), stored unless something of
// the server was forgotten meanwhile.
RemoteResult<std::vector<RemoteEntry>> cached_list(const ServerPath& server, const std::string& folder);
// Forgets the listings of the item's folder, the item and everything below it.
void forget_listing(const ServerPath& server, std::string_view path);
// Drops every cached listing of the path's server (a refreshed tab).
void forget_server_listings(std::string_view path);
// Drops everything cached, of every server.
void clear_listing_cache();
std::size_t cached_listing_count();
std::size_t cached_entry_count();

// The cache's clock; the steady clock unless replaced (tests).
using CacheClock = std::function<std::chrono::steady_clock::time_point()>;
void set_listing_cache_clock(CacheClock clock);

struct LogLine {
    std::string text;
    std::chrono::system_clock::time_point time;
    std::uint8_t kind = 0;  // 0 information, 1 problem
};

inline constexpr std::size_t kLogLineLimit = 500;
inline constexpr std::size_t kRoundTripSamples = 5;

void log_connection_event(const ServerPath& server, std::uint8_t kind, std::string text);
void record_round_trip(const ServerPath& server, std::chrono::nanoseconds duration);
// The server's lines, oldest first; empty for a server without any.
std::vector<LogLine> connection_log_lines(std::string_view root_text);
// The smallest of the last five samples, or none.
std::optional<std::chrono::nanoseconds> best_round_trip(std::string_view root_text);

}  // namespace quill
