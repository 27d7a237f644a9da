/*
 * Talks WebDAV to a server through libcurl and offers it as a remote file system. The file
 * operations go through DavFs::request(), which borrows a pooled libcurl handle, runs the exchange
 * with the callbacks above it, and repeats it after a sign-in or a redirect to the same address
 * with a slash. Folder and item facts come from dav_propfind(), which parses the answer while it
 * arrives. Failures of the connection and refusing HTTP statuses are both turned into RemoteError.
 * The libcurl table must be loaded before curl() is used, and one DavFs may serve several threads,
 * with locks around its handle pool and sign-in.
 */
#include "base/path.hpp"
#include "base/text.hpp"
#include "fsys/dav/dav.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "platform/curl.hpp"

namespace quill {

namespace {

constexpr std::size_t kPiece = 262'144;  // the largest piece of a transfer
// Limits only the making of the connection; silence after that is judged by on_progress.
constexpr long kConnectSeconds = 20;

// The PROPFIND body: the three properties a listing needs.
constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
    "<d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>";

std::mutex g_hooks_lock;
DavTestHooks g_hooks;

// Hands out a copy, so a request works with one set of hooks from start to end and holds no lock
// while it runs.
DavTestHooks hooks() {
    std::lock_guard guard(g_hooks_lock);
    return g_hooks;
}

// libcurl's calls, once request() has loaded them.
const QuillCurlTable& curl() { return **platform::curl_calls(); }

// Builds the value of an HTTP Basic Authorization header. Base64 turns each started group of 3
// bytes into 4 characters, and EVP_EncodeBlock adds a closing NUL, hence the + 1. For "ab:cd", 5
// bytes, the buffer is 4 * 2 + 1 = 9, the call returns 8, and the resize drops the NUL.
std::string basic_credentials(std::string_view user, std::string_view password) {
    const std::string plain = fmt::format("{}:{}", user, password);
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return "Basic " + out;
}

// Accepts only characters a host name or address can have, so "/", "?", "#" or "@" can't slip in
// and change the meaning of the web address. A colon passes only between brackets: "[::1]" is
// accepted, "nas:80" is not, as the port is kept separately. "[]" fails on its length of 2.
bool usable_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '.' || c == '-' || c == '_' || u >= 0x80;  // IDN bytes pass
    });
}

// State of one request while libcurl runs it.
struct Exchange {
    DavAnswer answer;
    bool headers_done = false;
    // Points to the caller's function object, which may itself be empty; on_write checks for both.
    const DavBodyFn* on_body = nullptr;
    std::optional<RemoteError> failure;  // set by a callback that stopped the request
    // Set only for a streamed body, the one case in which on_read is registered.
    ProgressReader* reader = nullptr;
    // The last time the server was heard from or took bytes, and how long
    // it may stay silent.
    std::chrono::steady_clock::time_point last_heard = std::chrono::steady_clock::now();
    // Bytes down plus bytes up at the last progress call; a different sum means the transfer is
    // alive.
    curl_off_t moved = 0;
    std::chrono::seconds idle_limit{60};
};

// Ends a request whose server stayed silent for the idle limit, before its
// headers or in the middle of a body; long transfers that move never end.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& x = *static_cast<Exchange*>(user);
    const auto now = std::chrono::steady_clock::now();
    // libcurl calls this regularly even when nothing moves, so an unchanged sum lets last_heard
    // grow old. With a limit of 60 seconds, one byte in either direction at second 59 starts the
    // count again.
    if (down + up != x.moved) {
        x.moved = down + up;
        x.last_heard = now;
    }
    // Any value but 0 makes libcurl give up the transfer. The reason is left in x.failure, which
    // request() prefers to libcurl's own error.
    if (job_stop_asked()) {
        x.failure = RemoteError{RemoteErrorKind::Interrupted, "stopped"};
        return 1;
    }
    if (now - x.last_heard < x.idle_limit) return 0;
    x.failure = RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."};
    return 1;
}

// Header lines: blanks and tabs in front, those and the line end behind.
std::string_view header_trim(std::string_view s) { return trim_back(trim_front(s, " \t"), " \t\r\n"); }

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    // Header bytes count as a sign of life here, whatever the body counters in on_progress say.
    x.last_heard = std::chrono::steady_clock::now();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // One request can bring several header blocks, such as a "100 Continue" before the real
        // answer. Each status line starts afresh, so the headers kept are those of the last block.
        x.answer.headers.clear();
        x.headers_done = false;
        const auto blank = line.find(' ');
        // Takes the three characters after the first blank: "HTTP/1.1 207 Multi-Status" gives 207,
        // and so does "HTTP/2 207". A line without a blank gives 0.
        x.answer.status = blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
    } else if (header_trim(line).empty()) {
        x.headers_done = x.answer.status >= 200;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        x.answer.headers.emplace_back(lower(header_trim(line.substr(0, colon))), std::string(header_trim(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Without a receiver the bytes are dropped but reported as taken, since any smaller number
    // would end the request with an error.
    if (!x.on_body || !*x.on_body) return n;
    auto taken = (*x.on_body)(x.answer, std::as_bytes(std::span(data, n)));
    if (taken) return n;
    x.failure = std::move(taken.error());
    return 0;  // ends the request with a write error
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    auto got = x.reader->read(std::as_writable_bytes(std::span(buffer, size * count)));
    // A count of 0 tells libcurl that the body is at its end, so the source's own end of input can
    // be passed on as it is.
    if (got) return *got;
    x.failure = std::move(got.error());
    return CURL_READFUNC_ABORT;
}

// A failure of libcurl itself (no answer came, or not all of it) as the
// user's error; `missing` is how much of the answer the server announced
// and never sent, when known. A connection that could not be made is said
// in the words the other clients use, not libcurl's.
RemoteError transport_error(const ServerPath& server, CURLcode code, const char* detail, long os_errno,
                            std::optional<std::uint64_t> missing) {
    // The handle's error buffer says more than the general text for the code, but libcurl doesn't
    // fill it for every failure.
    const std::string text = detail && *detail ? std::string(header_trim(detail)) : std::string(curl().easy_strerror(code));
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."};
        // Not "not found": that would read as a missing item, and
        // dav_connect takes a missing root for a server that answered.
        case CURLE_COULDNT_RESOLVE_HOST: return RemoteError{RemoteErrorKind::Other, host_not_found_text(server.host)};
        case CURLE_COULDNT_CONNECT:
            // With a system error number the shared connect_error() can name the exact cause; the
            // plain refusal below is for when libcurl has none to give.
            if (os_errno != 0) return connect_error(server.host, server.port, static_cast<int>(os_errno));
            return RemoteError{RemoteErrorKind::ConnectionRefused, fmt::format("Couldn't connect to {}.", server.host)};
        case CURLE_PARTIAL_FILE:
            // With the missing amount known, the user is told how much didn't come. Otherwise the
            // case falls through and is treated like a broken connection, though it keeps the kind
            // UnexpectedEof.
            if (missing) return RemoteError{RemoteErrorKind::UnexpectedEof, cut_short_text(*missing)};
            [[fallthrough]];
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: {
            if (os_errno != 0) return error_from_errno(static_cast<int>(os_errno), text);
            const RemoteErrorKind kind =
                code == CURLE_PARTIAL_FILE ? RemoteErrorKind::UnexpectedEof : RemoteErrorKind::ConnectionReset;
            return RemoteError{kind, text};
        }
        // Certificate failures, among others, end up here with libcurl's text, and dav_connect()
        // looks for the word "certificate" in the text of the error it gets.
        default: return error_from_text(text);
    }
}

// The server folder a server path lies in; "/" for the root itself.
std::string parent_or_root(std::string_view path) {
    const std::string_view folder = parent(path);
    return folder.empty() ? std::string("/") : std::string(folder);
}

// For a place that needs a ProgressFn but has nothing to report. It is static, so the reference
// stays valid after the call.
const ProgressFn& no_progress() {
    static const ProgressFn keep_going = [](std::uint64_t) { return true; };
    return keep_going;
}

RemoteError stopped() { return RemoteError{RemoteErrorKind::Interrupted, "stopped"}; }

}  // namespace


std::string cut_short_text(std::uint64_t missing) {
    return fmt::format("The server ended the connection with {} of its answer still to come.", format_size(missing));
}

void set_dav_test_hooks(DavTestHooks h) {
    std::lock_guard guard(g_hooks_lock);
    g_hooks = std::move(h);
}

// Takes a name in any case and gives the first header that matches. A missing header and one with
// an empty value both give an empty text, so a caller can't tell them apart.
std::string DavAnswer::header(std::string_view name) const {
    const std::string low = lower(name);
    for (const auto& [n, v] : headers)
        if (n == low) return v;
    return {};
}

// on_header keeps only the number of a status line, so the words shown to the user come from this
// table. A status not listed gives an empty text.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        default: return "";
    }
}

// Turns a refusing status into the error kinds the other remote clients share. WebDAV servers
// answer 405 to a MKCOL on something that exists and 412 to a MOVE whose target is there, so these
// become AlreadyExists. For a rename that reads "The server answered 412 Precondition Failed to
// moving."
RemoteError status_error(long status, std::string_view verb) {
    if (status == 507)
        return RemoteError{RemoteErrorKind::StorageFull, "There isn't room on the server for this: its disk is full."};
    RemoteErrorKind kind = RemoteErrorKind::Other;
    switch (status) {
        case 401:
        case 403: kind = RemoteErrorKind::PermissionDenied; break;
        case 404:
        case 410: kind = RemoteErrorKind::NotFound; break;
        case 405:
        case 409:
        case 412: kind = RemoteErrorKind::AlreadyExists; break;
        default: break;
    }
    return RemoteError{kind, fmt::format("The server answered {} {} to {}.", status, reason_phrase(status), verb)};
}

RemoteResult<void> check_status(const DavAnswer& answer, std::string_view verb) {
    // A redirect is a failure too: libcurl doesn't follow any, and the one kind request() follows
    // has been dealt with before the answer gets here.
    if (answer.status >= 200 && answer.status <= 299) return {};
    return std::unexpected(status_error(answer.status, verb));
}

std::string dav_encode_path(std::string_view path) {
    // Sub-delimiters, ":" and "@" may stand in a URL path as they are.
    return percent_encode(path, "/!$&'()*+,;=:@");
}

std::string dav_url(const DavFs& fs, std::string_view path) { return fs.base_address() + dav_encode_path(path); }

// Reports the bytes after they were read. The end of input and a failed read pass through
// unreported, and a progress function that returns false turns the read into an Interrupted error,
// which stops the upload through on_read.
RemoteResult<std::size_t> ProgressReader::read(std::span<std::byte> buffer) {
    auto got = inner_.read(buffer);
    if (!got || *got == 0) return got;
    if (!progress_(*got)) return std::unexpected(stopped());
    return got;
}

// One libcurl handle with its error buffer, kept open between requests so
// that the server's connection is reused.
struct DavFs::Handle {
    CURL* curl = nullptr;
    // libcurl writes into this buffer during a request, so it lives with the handle and not on a
    // stack.
    std::array<char, CURL_ERROR_SIZE> error{};
};

DavFs::DavFs(const ServerPath& server) : server_(server) {
    const bool secure = server.kind == RemoteKind::Davs;
    const RemoteKind own = secure ? RemoteKind::Davs : RemoteKind::Dav;
    base_ = fmt::format("{}://{}{}", secure ? "https" : "http", server.host,
                        server.port == default_port(own) ? std::string() : fmt::format(":{}", server.port));
}

// Frees the handles lying in the pool. One still in use would be given back to an object that is
// gone, so no request may be running by now.
DavFs::~DavFs() {
    for (Handle* h : idle_) {
        curl().easy_cleanup(h->curl);
        delete h;
    }
}

bool DavFs::signed_in() const { return authorization().has_value(); }

// Gives a copy made under the lock, so request() can later compare what it sent with what is
// stored, even if another thread signed in meanwhile.
std::optional<std::string> DavFs::authorization() const {
    std::lock_guard guard(auth_lock_);
    return authorization_;
}

// Takes the handle given back last, or makes a new one when the pool is empty, so the pool grows
// to the largest number of requests that ran side by side. Returns null if libcurl can't make a
// handle.
DavFs::Handle* DavFs::take_handle() {
    {
        std::lock_guard guard(pool_lock_);
        if (!idle_.empty()) {
            Handle* h = idle_.back();
            idle_.pop_back();
            curl().easy_reset(h->curl);  // options go, the open connections stay
            return h;
        }
    }
    auto* h = new Handle;
    h->curl = curl().easy_init();
    if (!h->curl) {
        delete h;
        return nullptr;
    }
    return h;
}

void DavFs::give_back(Handle* handle) {
    std::lock_guard guard(pool_lock_);
    idle_.push_back(handle);
}

// Sends one request and returns the server's answer whatever its status; judging it is left to the
// caller. An error means that no full answer came, that a callback stopped it, or that the request
// couldn't be set up or signed in. Each round of the loop is a complete exchange with fresh state,
// and a round is repeated only for a body that can be sent again.
RemoteResult<DavAnswer> DavFs::request(std::string_view method, std::string_view path, const DavHeaders& headers,
                                       DavBody body, const DavBodyFn& on_body) {
    const bool streamed = body.stream != nullptr;
    // The password this call has already sent in vain, if any; it is passed to password_for() when
    // the server refuses again.
    std::optional<std::string> tried;
    // Owns the text that path points into after a slash redirect, so it has to outlive the round
    // that made it.
    std::string slashed;
    const DavTestHooks test = hooks();
    // Has to come first: curl() takes the loaded table for granted, and take_handle() already uses
    // it.
    if (auto calls = platform::curl_calls(); !calls) return remote_fail(RemoteErrorKind::Other, calls.error().message);
    for (;;) {
        Handle* h = take_handle();
        if (!h) return remote_fail(RemoteErrorKind::Other, "The web client couldn't be started.");
        // Gives the handle back on every way out of the round, each continue and error return
        // included. It is declared before the address, the exchange and the header list, so those
        // are destroyed first and the handle returns to the pool last.
        struct Release {
            DavFs* fs;
            Handle* h;
            ~Release() { fs->give_back(h); }
        } release{this, h};
        CURL* c = h->curl;
        // Cleared because a reused handle may still hold the text of an earlier failure, which
        // transport_error() would show as the cause of this one.
        h->error[0] = '\0';

        // The address from its parts: a host can't carry a query or a
        // fragment that would send the request elsewhere.
        std::unique_ptr<CURLU, decltype(QuillCurlTable::url_cleanup)> url(curl().url(), curl().url_cleanup);
        const bool secure = server_.kind == RemoteKind::Davs;
        const std::string encoded = dav_encode_path(path.empty() ? std::string_view("/") : path);
        if (!url || curl().url_set(url.get(), CURLUPART_SCHEME, secure ? "https" : "http", 0) != CURLUE_OK ||
            curl().url_set(url.get(), CURLUPART_HOST, server_.host.c_str(), 0) != CURLUE_OK ||
            curl().url_set(url.get(), CURLUPART_PORT, std::to_string(server_.port).c_str(), 0) != CURLUE_OK ||
            curl().url_set(url.get(), CURLUPART_PATH, encoded.c_str(), 0) != CURLUE_OK)
            return remote_fail(RemoteErrorKind::InvalidInput,
                               fmt::format("\"{}\" can't be used as a server name in a web address.", server_.host));

        Exchange x;
        x.on_body = &on_body;
        ProgressReader* reader = nullptr;
        std::optional<ProgressReader> plain;
        if (streamed) {
            // Wrapped with a progress function that does nothing, since upload() has already put
            // its own counting reader inside the stream; reporting here as well would count each
            // byte twice.
            plain.emplace(*body.stream, no_progress());
            reader = &*plain;
        }
        x.reader = reader;

        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers) list = curl().slist_append(list, fmt::format("{}: {}", name, value).c_str());
        // Kept until the answer is in: after a 401 it shows whether the stored sign-in has changed
        // since this request went out.
        const std::optional<std::string> sent_auth = authorization();
        if (sent_auth) list = curl().slist_append(list, ("Authorization: " + *sent_auth).c_str());
        list = curl().slist_append(list, "Expect:");  // no wait for a "100 Continue" that may never come
        std::unique_ptr<curl_slist, decltype(QuillCurlTable::slist_free_all)> held(list, curl().slist_free_all);

        // libcurl uses the address object without copying it, so it must live until the transfer
        // is over.
        curl().easy_setopt(c, CURLOPT_CURLU, url.get());
        curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect comes back as an ordinary answer, so the Authorization header set above isn't
        // carried on to another address by libcurl.
        curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easy_setopt(c, CURLOPT_VERBOSE, 0L);
        // Keeps libcurl from using signals for its timeouts, which wouldn't be sound with requests
        // on several threads.
        curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
        x.idle_limit = std::chrono::seconds(test.idle_seconds);
        // Progress calls are off by default. Without this line on_progress would never run, and
        // neither a stop nor the idle limit would work.
        curl().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl().easy_setopt(c, CURLOPT_XFERINFODATA, &x);
        curl().easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kPiece));
        curl().easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 65536L);  // measured: larger sends gain nothing
        curl().easy_setopt(c, CURLOPT_ERRORBUFFER, h->error.data());
        curl().easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
        curl().easy_setopt(c, CURLOPT_HEADERDATA, &x);
        curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
        curl().easy_setopt(c, CURLOPT_WRITEDATA, &x);
        if (!test.ca_file.empty()) curl().easy_setopt(c, CURLOPT_CAINFO, test.ca_file.c_str());
        if (streamed) {
            curl().easy_setopt(c, CURLOPT_UPLOAD, 1L);
            // The option is read as a curl_off_t from a variable argument list, so the cast is
            // needed; the same goes for the L on the plain numbers.
            curl().easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.length));
            curl().easy_setopt(c, CURLOPT_READFUNCTION, &on_read);
            curl().easy_setopt(c, CURLOPT_READDATA, &x);
            // CURLOPT_UPLOAD already makes the request a PUT, so only another method has to be
            // named.
            if (method != "PUT") curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
        } else if (body.has_bytes) {
            // The size is given because the bytes needn't end in a NUL. libcurl doesn't copy them
            // either, so body must live through the transfer. These options make a POST, which the
            // custom method then renames.
            curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
            curl().easy_setopt(c, CURLOPT_POSTFIELDS, body.bytes.data());
            curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
        } else if (method == "GET") {
            curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
        } else {
            curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
        }
        // Known before the body arrives, so a 401 the loop answers isn't
        // handed to the caller.
        const bool can_sign_in = !streamed && !server_.user.empty();
        DavBodyFn guard = [&](const DavAnswer& a, std::span<const std::byte> bytes) -> RemoteResult<void> {
            if (a.status == 401 && can_sign_in) return {};
            if (on_body) return on_body(a, bytes);
            return {};
        };
        x.on_body = &guard;

        // Counted once a round, so a request repeated after a sign-in counts twice. Those made on
        // a BesideThread are left out.
        if (!BesideThread::on_one()) waits_.fetch_add(1);
        const CURLcode code = curl().easy_perform(c);
        // The address and the header list are freed at the end of this round, while the handle
        // lives on in the pool. Taking them off here keeps it from pointing at freed memory.
        curl().easy_setopt(c, CURLOPT_CURLU, nullptr);
        curl().easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
        if (code != CURLE_OK) {
            // The callback's own reason comes first; libcurl would only say that a callback ended
            // the transfer.
            if (x.failure) return std::unexpected(std::move(*x.failure));
            long os_errno = 0;
            curl().easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
            std::optional<std::uint64_t> missing;
            // An unknown length is -1, never above what came, so missing stays empty. With 1000
            // bytes announced and 400 received it becomes 600.
            curl_off_t announced = -1, came = 0;
            if (curl().easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                curl().easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &came) == CURLE_OK && announced > came)
                missing = static_cast<std::uint64_t>(announced - came);
            return std::unexpected(transport_error(server_, code, h->error.data(), os_errno, missing));
        }
        long status = 0;
        curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        x.answer.status = status;
        if (status == 401 && can_sign_in) {
            // One sign-in at a time: requests refused side by side ask once,
            // and the others go again with what that sign-in left behind.
            std::lock_guard one_at_a_time(sign_in_lock_);
            // Example: two requests go out without a sign-in and both get 401. The first takes the
            // lock and stores one; the second then finds that it differs from what it sent and
            // repeats without asking. A request that has already tried a password of its own goes
            // on to ask again.
            if (!tried && authorization() != sent_auth) continue;
            const std::optional<std::string> password = password_for(server_, tried);
            if (!password)
                return remote_fail(RemoteErrorKind::PermissionDenied, "Not connected: no password was given.");
            {
                // A second, short lock: auth_lock_ isn't held while password_for() runs, so other
                // requests can still read the stored sign-in.
                std::lock_guard lock(auth_lock_);
                authorization_ = basic_credentials(server_.user, *password);
            }
            // Should the server refuse again, the next round hands this password on as the one
            // that failed. The rounds end when the status is no longer 401 or no password is
            // given.
            tried = password;
            continue;
        }
        // A folder addressed without its trailing "/" is sent there (Apache's
        // mod_dir does so for every method): go once to that same address
        // with the slash, never anywhere else.
        if ((status == 301 || status == 308) && !streamed && !path.ends_with('/') &&
            slash_redirect(x.answer.header("location"), path)) {
            slashed = std::string(path) + "/";
            path = slashed;
            continue;
        }
        return std::move(x.answer);
    }
}

bool DavFs::slash_redirect(std::string_view location, std::string_view path) const {
    if (location.find("://") != std::string_view::npos && !location.starts_with(base_ + "/")) return false;
    // Compared in decoded form, as servers differ in what they escape: a location of
    // "/My%20Files/" fits the path "/My Files". A missing location header is an empty text and
    // doesn't fit.
    return percent_decode_text(href_path(location)) == std::string(path) + "/";
}

// Parses the answer piece by piece, so on_item may already have been called for some items when
// the request fails. Callers must drop what they collected if this returns an error, as stat() and
// list() do.
RemoteResult<void> dav_propfind(DavFs& fs, std::string_view path, std::string_view depth, const DavItemFn& on_item) {
    MultistatusReader reader(on_item);
    std::uint64_t received = 0;
    const DavBodyFn read = [&](const DavAnswer& a, std::span<const std::byte> bytes) -> RemoteResult<void> {
        if (a.status != 207) return {};  // judged below; an error page isn't kept
        if (received == 0) {
            // The announced length is looked at once, before anything is parsed, to refuse a huge
            // answer early. It may be missing, so the bytes are also counted as they come.
            const auto declared = parse_content_length(a.header("content-length"));
            if (declared && *declared > kDavAnswerLimit)
                return remote_fail(RemoteErrorKind::FileTooLarge, "The server's answer couldn't be read: too large");
        }
        received += bytes.size();
        if (received > kDavAnswerLimit)
            return remote_fail(RemoteErrorKind::FileTooLarge, "The server's answer couldn't be read: too large");
        return reader.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    auto answer = fs.request("PROPFIND", path, {{"Depth", std::string(depth)}, {"Content-Type", "application/xml"}},
                             DavBody::of(kPropfindBody), read);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Only 207 carries the item list, so even a plain 200 is an error here, unlike in
    // check_status().
    if (answer->status != 207) return std::unexpected(status_error(answer->status, "reading a folder"));
    return reader.finish();
}

RemoteResult<RemoteMeta> DavFs::stat(const std::string& path) {
    // Only the answer about the item asked about counts: an answer about
    // another one (its folder, say) would give that one's facts to it.
    std::optional<RemoteMeta> facts;
    std::optional<std::string> other;
    auto read = dav_propfind(*this, path, "0", [&](DavItem item) {
        if (describes(item, path)) {
            // The first answer about the item wins; later ones about the same item are ignored.
            if (!facts) facts = item.meta;
        } else if (!other) {
            other = std::move(item.path);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    // An answer about something else only matters when none fitted. If both came, the fitting
    // facts are used and the other is ignored.
    if (!facts && other)
        return remote_fail(RemoteErrorKind::InvalidData,
                           fmt::format("The server's answer about {} was about another item ({}), so it wasn't used.",
                                       utf8_lossy(path), utf8_lossy(*other)));
    if (!facts) return remote_fail(RemoteErrorKind::NotFound, "no such file");
    // The root is a folder whatever the server says of it, so it can be opened even if its
    // resource type is missing.
    if (path == "/") facts->is_dir = true;
    return *facts;
}

namespace {

// Kept per thread and shared by every DavFs on it, so the count has to be read on the thread that
// called list(), before its next call. remove_folder() calls list() too and overwrites it.
thread_local std::size_t t_left_out_of_list = 0;

}  // namespace

RemoteResult<std::vector<RemoteEntry>> DavFs::list(const std::string& folder) {
    // A folder is addressed with its trailing "/", as servers name it.
    std::string_view trimmed = folder;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::vector<RemoteEntry> entries;
    std::size_t left_out = 0;
    // Depth "1" asks for the folder and its direct members. "/docs//" is sent as "/docs/", and "/"
    // trims to nothing and is sent as "/" again.
    auto read = dav_propfind(*this, fmt::format("{}/", trimmed), "1", [&](DavItem item) {
        if (auto entry = folder_entry(folder, item)) entries.push_back(std::move(*entry));
        else if (!describes(item, folder)) ++left_out;
    });
    // Stored before the failure check, so a failed listing doesn't leave the count of an earlier
    // one standing.
    t_left_out_of_list = left_out;
    if (!read) return std::unexpected(std::move(read.error()));
    return entries;
}

std::size_t DavFs::left_out_of_last_list() const { return t_left_out_of_list; }

namespace {

// Joins the two ways a request can fail: a transport error is passed on as it is, and an answer
// outside 2xx becomes an error that names the action through verb.
RemoteResult<void> judged(RemoteResult<DavAnswer> answer, std::string_view verb) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return check_status(*answer, verb);
}

}  // namespace

RemoteResult<void> DavFs::make_folder(const std::string& path) {
    return judged(request("MKCOL", path, {}, DavBody::none()), "making a folder");
}

RemoteResult<void> DavFs::remove_folder(const std::string& path) {
    // A DELETE of a collection takes everything in it: look first, so that
    // only an empty folder goes, as on every other kind of server.
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    const std::string target = fmt::format("{}/", trimmed);
    auto members = list(target);
    // If the folder can't be listed, nothing is deleted, because it isn't known to be empty.
    if (!members) return std::unexpected(std::move(members.error()));
    if (!members->empty()) return remote_fail(RemoteErrorKind::DirectoryNotEmpty, "The folder isn't empty.");
    return judged(request("DELETE", target, {}, DavBody::none()), "removing a folder");
}

RemoteResult<void> DavFs::remove_file(const std::string& path) {
    return judged(request("DELETE", path, {}, DavBody::none()), "deleting");
}

RemoteResult<void> DavFs::rename(const std::string& from, const std::string& to) {
    // WebDAV wants the full address of the target, not just its path. "Overwrite: F" makes the
    // server refuse with 412 if something is there, which status_error() reports as AlreadyExists.
    return judged(request("MOVE", from, {{"Destination", dav_url(*this, to)}, {"Overwrite", "F"}}, DavBody::none()),
                  "moving");
}

RemoteResult<void> DavFs::download(const std::string& path, ByteSink& sink, const ProgressFn& progress) {
    return download_from(path, 0, sink, progress);
}

namespace {

// Whether an answer to a GET may be written at the offset: a 2xx, and for
// a resume a 206 whose range starts exactly there.
RemoteResult<void> judge_download(const DavAnswer& a, std::uint64_t offset) {
    if (a.status < 200 || a.status > 299) return std::unexpected(status_error(a.status, "downloading"));
    if (offset == 0) return {};
    const RemoteError part_way{RemoteErrorKind::Unsupported, "The server can't continue a download part-way."};
    // A server that ignores the Range header answers 200 with the whole file. Written at the
    // offset, its beginning would end up in the middle of the target.
    if (a.status != 206) return std::unexpected(part_way);
    const std::string range = a.header("content-range");
    const std::string expected = fmt::format("bytes {}-", offset);
    // For offset 100 the range must start with "bytes 100-". The dash matters: without it "bytes
    // 1000-" would pass too.
    if (!range.starts_with(expected)) return std::unexpected(part_way);
    return {};
}

}  // namespace

RemoteResult<void> DavFs::download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                        const ProgressFn& progress) {
    DavHeaders headers;
    // A download from the start sends no Range header, so judge_download() can accept any 2xx for
    // it.
    if (offset > 0) headers.emplace_back("Range", fmt::format("bytes={}-", offset));
    bool judged_once = false;
    const DavBodyFn write = [&](const DavAnswer& a, std::span<const std::byte> bytes) -> RemoteResult<void> {
        // The answer is judged before its first bytes reach the sink, so the text of an error page
        // is never written into the file.
        if (!judged_once) {
            if (auto ok = judge_download(a, offset); !ok) return ok;
            judged_once = true;
        }
        // libcurl hands over at most its buffer size (one piece) at a time.
        if (auto put = sink.write(bytes); !put) return put;
        // Called after the write, so progress counts only bytes the sink has taken.
        if (!progress(bytes.size())) return std::unexpected(stopped());
        return {};
    };
    auto answer = request("GET", path, headers, DavBody::none(), write);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Judged again because the callback doesn't run for an answer without a body: an empty file is
    // fine, while a bare 404 must still become an error.
    return judge_download(*answer, offset);
}

RemoteResult<void> DavFs::upload(const std::string& path, ByteSource& source, std::uint64_t length,
                                 const ProgressFn& progress) {
    // The PUT's body can't be sent twice: let the server ask for the
    // sign-in on a small request first.
    if (!signed_in()) (void)dav_propfind(*this, parent_or_root(path), "0", [](DavItem) {});
    ProgressReader reader(source, progress);
    return judged(request("PUT", path, {}, DavBody::streamed(reader, length)), "uploading");
}

RemoteResult<void> DavFs::upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                      std::uint64_t length, const ProgressFn& progress) {
    // Refused before the source is read, so the caller still has it untouched and can start over
    // from 0.
    if (offset > 0) return remote_fail(RemoteErrorKind::Unsupported, "can't continue part-way");
    return upload(path, source, length, progress);
}

namespace {

// Counts what a source hands out, and never more than `limit` bytes.
class CountedSource final : public ByteSource {
public:
    CountedSource(ByteSource& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        // The smaller of the two is taken in 64 bits and only then narrowed, which is always
        // possible because it is at most the buffer's size. With a limit of 10 and a buffer of 8,
        // the reads ask for 8, then 2, then nothing.
        auto got = inner_.read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_))));
        if (got) {
            left_ -= *got;
            total_ += *got;
        }
        return got;
    }
    std::uint64_t total() const { return total_; }

private:
    ByteSource& inner_;
    std::uint64_t left_;
    std::uint64_t total_ = 0;
};

}  // namespace

// The unnamed arguments aren't used. The facts returned come from the count of bytes read, without
// asking the server again, so only the size is filled in and the other fields keep their defaults.
RemoteResult<RemoteMeta> DavFs::upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                                  std::uint64_t length, const ProgressFn& progress,
                                                  std::optional<std::uint32_t>, std::int64_t,
                                                  std::unique_ptr<OpenedUpload>) {
    CountedSource counted(source, length);
    auto sent = offset == 0 ? upload(path, counted, length, progress)
                            : upload_from(path, offset, counted, length, progress);
    if (!sent) return std::unexpected(std::move(sent.error()));
    RemoteMeta meta;
    meta.size = offset + counted.total();
    return meta;
}


RenameSending DavFs::rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                     ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                     std::optional<std::uint32_t> mode, std::int64_t time) {
    return rename_beside_send(from, to, next_part, source, length, progress, mode, time);
}

RemoteResult<void> DavFs::set_permissions(const std::string&, std::uint32_t) {
    return remote_fail(RemoteErrorKind::Unsupported, "This kind of server can't change permissions.");
}

RemoteResult<std::string> DavFs::read_link(const std::string&) {
    return remote_fail(RemoteErrorKind::Unsupported, "This kind of server doesn't say where links point.");
}

// Sends nothing and reports success, unlike set_permissions(), so a caller can't conclude from it
// that the time on the server has changed.
RemoteResult<void> DavFs::set_modified(const std::string&, std::int64_t) { return {}; }

RemoteResult<std::string> DavFs::start_folder() { return std::string("/"); }

RemoteResult<std::shared_ptr<DavFs>> dav_connect(const ServerPath& server) {
    if (!usable_host(server.host))
        return remote_fail(RemoteErrorKind::InvalidInput,
                           fmt::format("\"{}\" can't be used as a server name in a web address.", server.host));
    auto fs = std::make_shared<DavFs>(server);
    // Asking for the root tests the connection and, through request(), signs in if the server
    // wants it, so later uploads find the sign-in ready.
    auto probe = fs->stat("/");
    // These two kinds prove that a server answered, even if it has no readable root: a 404 gives
    // NotFound and a 405 AlreadyExists. An unknown host has the kind Other and so isn't mistaken
    // for one.
    if (probe || probe.error().kind == RemoteErrorKind::NotFound ||
        probe.error().kind == RemoteErrorKind::AlreadyExists)
        return fs;
    RemoteError failure = std::move(probe.error());
    // The text is searched because the error's kind doesn't tell a certificate problem from other
    // failures.
    if (failure.text.find("certificate") != std::string::npos)
        return remote_fail(RemoteErrorKind::PermissionDenied,
                           fmt::format("{}'s certificate isn't one your system trusts ({}). If it's your own server, "
                                       "add its certificate to the system's trusted certificates.",
                                       server.host, failure.text));
    return std::unexpected(std::move(failure));
}

void install_dav_connectors() {
    // One connector serves both kinds, as DavFs picks http or https from server.kind. The second
    // argument isn't used; request() gets the password itself when the server asks.
    const Connector open = [](const ServerPath& server,
                              const std::optional<std::string>&) -> RemoteResult<std::shared_ptr<RemoteFs>> {
        auto fs = dav_connect(server);
        if (!fs) return std::unexpected(std::move(fs.error()));
        return std::shared_ptr<RemoteFs>(std::move(*fs));
    };
    set_connector(RemoteKind::Dav, open);
    set_connector(RemoteKind::Davs, open);
}

}  // namespace quill
