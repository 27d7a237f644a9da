/*
 * Asks the update service for a release on a detached thread and judges the answer on the
 * interface side. check_for_update, called each frame, starts the thread once and polls the
 * channel; the thread runs fetch_release, sends one message and requests a repaint. The
 * UpdateCheck itself is touched only by the caller's side, as the thread gets its own copies of
 * address and options.
 */
#include "app/shell/update_check.hpp"

#include <system_error>
#include <thread>

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "platform/curl.hpp"

namespace quill {
namespace {

struct Body {
    std::string text;
    bool too_long = false;
};

// May run several times per answer, so the limit is tested against the sum before appending: 65000
// bytes held plus 1000 new ones exceed 65536 and are refused. Returning fewer bytes than offered
// makes curl fail the transfer.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (body->text.size() + n > kReleaseBodyLimit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->text.append(data, n);
    return n;
}

}  // namespace

UpdateCheck UpdateCheck::from_build() {
    const UpdateBuildSettings& b = update_build_settings();
    UpdateCheck c;
    c.service_base = b.service_base;
    c.trusted_keys = trusted_keys_from(b.trusted_keys);
    c.scheme_prefix = b.scheme_prefix;
    c.version = b.version;
    c.build_time = b.build_time;
    c.download_domain = b.download_domain;
    c.download_host = b.download_host;
    c.fetch.ca_file = b.ca_file;
    return c;
}

std::string release_address(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + "/v1/release";
}

std::optional<Envelope> fetch_release(const std::string& address, const FetchOptions& options) {
    // Quiet, as every failure of the check: the web client may be missing.
    const auto calls = platform::curl_calls();
    if (!calls) return std::nullopt;
    const QuillCurlTable& c = **calls;
    std::unique_ptr<CURL, decltype(QuillCurlTable::easy_cleanup)> curl(c.easy_init(), c.easy_cleanup);
    if (!curl) return std::nullopt;
    Body body;
    curl_slist* headers = c.slist_append(nullptr, "Accept: application/json");
    CURL* h = curl.get();
    c.easy_setopt(h, CURLOPT_URL, address.c_str());
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
    // Keeps curl from using signals for timeouts, which is unsuitable off the main thread.
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) c.easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, take_body);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = c.easy_perform(h);
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // curl does not copy the header list, so it can be freed only after the transfer.
    c.slist_free_all(headers);
    // curl counts an HTTP error page as a success by default, hence the status test; 0 means no
    // response code was received.
    if (rc != CURLE_OK || body.too_long || status >= 400 || status == 0) return std::nullopt;
    if (!is_valid_utf8(body.text)) return std::nullopt;
    auto envelope = read_answer(body.text);
    if (!envelope) return std::nullopt;
    return *envelope;
}

void update_check_thread(Sender<std::optional<Envelope>> tx, std::string address, FetchOptions options,
                         std::shared_ptr<Repainter> repaint) {
    if (options.wait_first.count() > 0) std::this_thread::sleep_for(options.wait_first);
    // Sent for failures too, as an empty envelope, and before the repaint request, so the frame it
    // brings can find the message.
    tx.send(fetch_release(address, options));
    if (repaint) repaint->request();
}

// Version and signing time are read only after open_envelope accepts the envelope with the given
// keys.
std::optional<ReleaseManifest> verified_newer_release(const UpdateCheck& check, const std::optional<Envelope>& got) {
    if (!got) return std::nullopt;
    auto opened = open_envelope(*got, "release", check.trusted_keys, check.scheme_prefix);
    if (!opened) return std::nullopt;
    // Measured from the build time, not the clock: with build_time 10000000, signed_at must be
    // above 7408000. Exactly 7408000 is refused.
    if (opened->signed_at <= check.build_time - kFreshnessWindow) return std::nullopt;
    if (!version_newer(opened->version, check.version)) return std::nullopt;
    return *opened;
}

void check_for_update(UpdateCheck& check, const std::shared_ptr<Repainter>& repaint, bool check_updates) {
    if (check_updates && !check.update_started) {
        // Set before the thread starts, so a failed start is not tried again in every frame.
        check.update_started = true;
        auto [tx, rx] = make_channel<std::optional<Envelope>>();
        try {
            spawn_detached("vornik-update", [tx = std::move(tx), address = release_address(check.service_base),
                                options = check.fetch, repaint]() mutable {
                update_check_thread(std::move(tx), std::move(address), std::move(options), std::move(repaint));
            });
            // Stored only once the thread exists; if starting throws, no receiver is left to poll.
            check.update_receiver = std::move(rx);
        } catch (const std::system_error&) {
            // No thread: no check this run.
        }
    }
    if (!check.update_receiver) return;
    // Two layers of optional: the outer one says whether a message came, the inner one whether it
    // holds an envelope.
    auto got = check.update_receiver->try_recv();
    if (!got) {
        // A channel closed without a message will bring none, so polling ends.
        if (check.update_receiver->disconnected()) check.update_receiver.reset();
        return;
    }
    check.update_receiver.reset();
    check.newer_release = verified_newer_release(check, *got);
}

}  // namespace quill
