#pragma once
// The WebDAV client: a server reached over http or https as a remote file
// system. Every operation is one or two HTTP requests through one request
// routine, which signs in with Basic authorization once the server asks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsys/dav/multistatus.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

using DavHeaders = std::vector<std::pair<std::string, std::string>>;

// What a request carries: nothing, bytes in memory (sent again after a
// sign-in) or a stream of `length` bytes (sent once, never again).
struct DavBody {
    std::string_view bytes;
    ByteSource* stream = nullptr;
    std::uint64_t length = 0;
    bool has_bytes = false;

    static DavBody none() { return {}; }
    static DavBody of(std::string_view b) { return DavBody{b, nullptr, 0, true}; }
    static DavBody streamed(ByteSource& s, std::uint64_t n) { return DavBody{{}, &s, n, false}; }
};

// The status line and headers of the answer handed back (header names in
// lower case).
struct DavAnswer {
    long status = 0;
    DavHeaders headers;
    // The first header of that name (any case), or an empty text.
    std::string header(std::string_view name) const;
};

// Takes the body of the answer handed back, piece by piece, after its
// status and headers; an error ends the request with that error.
using DavBodyFn = std::function<RemoteResult<void>(const DavAnswer&, std::span<const std::byte>)>;

// One WebDAV connection; used from several threads at once. It holds no
// socket itself: a locked pool of HTTP handles keeps the server's
// connections open between requests.
class DavFs final : public RemoteFs {
public:
    explicit DavFs(const ServerPath& server);
    ~DavFs() override;
    DavFs(const DavFs&) = delete;
    DavFs& operator=(const DavFs&) = delete;

    // "http://host" or "https://host:8443": no path, no port when it's the kind's own.
    const std::string& base_address() const { return base_; }
    const ServerPath& server() const { return server_; }
    bool signed_in() const;

    // Sends one request and gives its answer, any status; a 401 to a
    // request without a stream body is answered with the user's password
    // and the request sent again. The body of the answer handed back goes
    // to `on_body` (dropped when none).
    RemoteResult<DavAnswer> request(std::string_view method, std::string_view path, const DavHeaders& headers,
                                    DavBody body, const DavBodyFn& on_body = {});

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
    // One PUT: WebDAV keeps neither a mode nor a time given to it, and a
    // PUT the server accepted holds the bytes sent, so the facts are those
    // bytes' count and no time (0: the folder's listing tells it later).
    RemoteResult<RemoteMeta> upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                               std::uint64_t length, const ProgressFn& progress,
                                               std::optional<std::uint32_t> mode, std::int64_t time,
                                               std::unique_ptr<OpenedUpload> opened) override;
    RemoteResult<void> set_permissions(const std::string& path, std::uint32_t mode) override;
    RemoteResult<std::string> read_link(const std::string& path) override;
    RemoteResult<void> set_modified(const std::string& path, std::int64_t time) override;
    RemoteResult<std::string> start_folder() override;
    bool is_alive() override { return true; }
    // The MOVE goes on a second connection while this thread sends the
    // next part file's PUT, so the two cost one wait.
    bool sends_beside_rename() override { return true; }
    RenameSending rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                  ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                  std::optional<std::uint32_t> mode, std::int64_t time) override;

    // The answers callers have waited for one after the other; a request
    // sent beside another one (rename_and_send's MOVE) isn't counted.
    std::uint64_t waits() const { return waits_.load(); }

private:
    struct Handle;
    Handle* take_handle();
    void give_back(Handle* handle);
    std::optional<std::string> authorization() const;
    // Whether a redirect leads to the same path with a "/" added.
    bool slash_redirect(std::string_view location, std::string_view path) const;

    ServerPath server_;
    std::string base_;
    mutable std::mutex auth_lock_;
    std::optional<std::string> authorization_;
    std::mutex sign_in_lock_;  // held while the user is asked for the password
    std::mutex pool_lock_;
    std::vector<Handle*> idle_;
    std::atomic<std::uint64_t> waits_{0};
};

// Connects and reads the facts of "/" (where a first sign-in happens); a
// server that refuses to describe its root still connects.
RemoteResult<std::shared_ptr<DavFs>> dav_connect(const ServerPath& server);

// The request address of a server path: the base address and the path
// with every byte but letters, digits and "-._~/!$&'()*+,;=:@" escaped.
std::string dav_url(const DavFs& fs, std::string_view path);
std::string dav_encode_path(std::string_view path);

// Success for 200 to 299, else "The server answered {} {} to {}." with the
// status's standard phrase and the verb; 507 says the server's disk is full.
RemoteResult<void> check_status(const DavAnswer& answer, std::string_view verb);
RemoteError status_error(long status, std::string_view verb);
// "The server ended the connection with {} of its answer still to come."
std::string cut_short_text(std::uint64_t missing);
// "Not Found" for 404 and so on; empty for codes without a standard phrase.
std::string_view reason_phrase(long status);

// A PROPFIND of the item ("0") or the folder and its members ("1"): each
// item goes to `on_item` as the answer arrives. An answer over 256 MiB, and
// one that can't be read, fails as soon as that shows.
RemoteResult<void> dav_propfind(DavFs& fs, std::string_view path, std::string_view depth, const DavItemFn& on_item);

// A source that reports each read to a progress callback; a false answer
// fails the read with "stopped".
class ProgressReader final : public ByteSource {
public:
    ProgressReader(ByteSource& inner, const ProgressFn& progress) : inner_(inner), progress_(progress) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override;

private:
    ByteSource& inner_;
    const ProgressFn& progress_;
};

// Makes dav_connect the connection layer's client for http and https servers.
void install_dav_connectors();


// For tests only: a CA file trusted in place of the system's store and a
// shorter wait for a silent server. Never a user setting.
struct DavTestHooks {
    std::string ca_file;
    long idle_seconds = 60;
};
void set_dav_test_hooks(DavTestHooks hooks);

}  // namespace quill
