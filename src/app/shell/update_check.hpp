#pragma once
// The update check: once per run, while `check_updates` is on, a request
// thread asks the update service for its newest release; the interface
// collects the answer without waiting and keeps a genuine, recent release
// that is newer than the running version. Every failure is silent.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/release_record.hpp"
#include "base/channel.hpp"
#include "base/repaint.hpp"

namespace quill {

inline constexpr std::size_t kReleaseBodyLimit = 65536;
inline constexpr std::int64_t kFreshnessWindow = 2592000;  // 30 days

struct FetchOptions {
    std::string ca_file;  // empty: the system's certificate store
    std::chrono::milliseconds time_limit{15000};
    // How long the request thread waits before it loads the web client and
    // asks, so that the window's own start comes first.
    std::chrono::milliseconds wait_first{0};
};

struct UpdateCheck {
    bool update_started = false;
    std::optional<Receiver<std::optional<Envelope>>> update_receiver;
    std::optional<ReleaseManifest> newer_release;
    bool update_hidden = false;
    // Settings of the build, replaced by tests.
    std::string service_base;
    std::vector<TrustedKey> trusted_keys;
    std::string scheme_prefix;
    std::string version;
    std::int64_t build_time = 0;
    std::string download_domain;
    std::string download_host;
    FetchOptions fetch;

    static UpdateCheck from_build();
};

// "{base without trailing /}/v1/release".
std::string release_address(std::string_view base);

// GET the address (https only, redirects too) with "Accept:
// application/json"; the answer's envelope, or none for any failure.
std::optional<Envelope> fetch_release(const std::string& address, const FetchOptions& options);

// The request thread: one message, then a repaint request.
void update_check_thread(Sender<std::optional<Envelope>> tx, std::string address, FetchOptions options,
                         std::shared_ptr<Repainter> repaint);

// Starts the check on the first frame `check_updates` is on, and collects
// its result in later frames whatever the setting says by then.
void check_for_update(UpdateCheck& check, const std::shared_ptr<Repainter>& repaint, bool check_updates);

// What a received envelope leaves as the newer release, if anything.
std::optional<ReleaseManifest> verified_newer_release(const UpdateCheck& check, const std::optional<Envelope>& got);

}  // namespace quill
