/*
 * Carries FTP over non-blocking sockets, plain or under TLS. FtpSocket owns a descriptor and
 * perhaps an SSL object, and turns "would block" answers into waits with a time limit; FtpControl
 * exchanges commands and replies over one such socket and opens others for data. A transfer asks
 * for a passive port, connects, sends its command, reads the preliminary reply, starts TLS if data
 * is protected, moves the bytes, closes the data socket and reads the final reply, in that order.
 * Control and data connections share one SSL_CTX, and the session list attached to it lets the
 * data connections resume.
 */
#include "fsys/ftp/wire.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace quill {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the text held while a line's end hasn't come yet, so a server that sends no line break
// can't fill memory.
constexpr std::size_t kLineLimit = 64 * 1024;

RemoteError system_error(int error_number) { return error_from_errno(error_number, std::strerror(error_number)); }

RemoteError timed_out() { return RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."}; }

RemoteError closed_by_server() {
    return RemoteError{RemoteErrorKind::ConnectionReset, "The server closed the connection."};
}

// Reading the queue also empties it. Entries left behind would mislead a later SSL_get_error on
// this thread, which looks at the same queue.
std::string openssl_queue_text() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

struct TestAuthority {
    std::mutex lock;
    std::string pem_file;
};
TestAuthority& test_authority() {
    // Created at first use and never deleted, so it can still be used while the program's static
    // objects are being destroyed.
    static auto* a = new TestAuthority();
    return *a;
}

// An address is checked against a certificate's IP entries and is not sent as a server name, so
// start_tls has to tell the two apart.
bool is_ip_literal(const std::string& name) {
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

int poll_ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed must give 0, since poll takes a negative time as "wait for ever".
    return static_cast<int>(std::max<long long>(0, left));
}

// The TLS sessions a server gave on the connections of one control
// connection's configuration, newest last, for its data connections to
// resume (servers insist on it). A TLS 1.2 session serves every data
// connection; a TLS 1.3 one serves a single resumption (servers refuse a
// ticket used before), so each is taken once, and each data connection
// hands on the ticket the server gives on it.
struct LatestSession {
    std::mutex lock;
    // Each pointer here holds one reference, which is released when the session is dropped, handed
    // over or freed with the list.
    std::vector<SSL_SESSION*> fresh;
};

// Enough for every data connection of one command to have its own.
constexpr std::size_t kKeptSessions = 8;

int latest_session_index() {
    // The index is registered once for the whole process. The callback runs when an SSL_CTX is
    // freed, so a list lives exactly as long as its configuration.
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* held, CRYPTO_EX_DATA*, int, long, void*) {
            auto* latest = static_cast<LatestSession*>(held);
            // The callback runs for contexts that were never given a list too, as the index covers
            // every SSL_CTX.
            if (!latest) return;
            for (SSL_SESSION* session : latest->fresh) SSL_SESSION_free(session);
            delete latest;
        });
    return index;
}

int keep_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* latest = static_cast<LatestSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), latest_session_index()));
    // Returning 0 leaves the session's reference with OpenSSL, which releases it; returning 1 says
    // it was kept.
    if (!latest) return 0;
    std::lock_guard guard(latest->lock);
    // At eight kept sessions the oldest goes, so the newest tickets are the ones that remain.
    if (latest->fresh.size() >= kKeptSessions) {
        SSL_SESSION_free(latest->fresh.front());
        latest->fresh.erase(latest->fresh.begin());
    }
    latest->fresh.push_back(session);  // the reference is ours now
    return 1;
}

// Only looks and takes nothing, so asking before a transfer doesn't use up a session.
bool has_fresh_session(SSL_CTX* config) {
    auto* latest = static_cast<LatestSession*>(SSL_CTX_get_ex_data(config, latest_session_index()));
    if (!latest) return false;
    std::lock_guard guard(latest->lock);
    return !latest->fresh.empty();
}

// A reference to the newest session to resume, or none: a TLS 1.3 one is
// handed over and kept no longer.
SSL_SESSION* newest_session(SSL_CTX* config) {
    auto* latest = static_cast<LatestSession*>(SSL_CTX_get_ex_data(config, latest_session_index()));
    if (!latest) return nullptr;
    std::lock_guard guard(latest->lock);
    // Goes from the newest back: TLS 1.3 sessions that can't be resumed are freed on the way and
    // the next one is tried.
    while (!latest->fresh.empty()) {
        SSL_SESSION* session = latest->fresh.back();
        if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION) {
            latest->fresh.pop_back();
            if (SSL_SESSION_is_resumable(session) == 1) return session;
            SSL_SESSION_free(session);
            continue;
        }
        // An older session stays in the list for later data connections, so the caller gets a
        // reference of its own. Either way the caller frees what it receives.
        if (SSL_SESSION_up_ref(session) == 1) return session;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

FtpTimeLimits& ftp_time_limits() {
    static auto* limits = new FtpTimeLimits();
    return *limits;
}

void trust_test_authority_for_ftp(std::string pem_file) {
    // Takes effect for configurations made afterwards; those already built keep the authorities
    // they loaded.
    std::lock_guard guard(test_authority().lock);
    test_authority().pem_file = std::move(pem_file);
}

// Tells the two ways a handshake fails over versions: the server's alert refusing ours, or our
// refusal of the version it chose. Any other reason gives none, and the caller falls back to a
// general message.
std::optional<std::string> tls_version_text(int reason, int server_version) {
    if (reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)
        return std::string("The server takes none of the TLS versions this program offers: this program takes TLS 1.2 "
                           "and 1.3, and the server only older ones, which aren't safe to use.");
    if (reason != SSL_R_UNSUPPORTED_PROTOCOL && reason != SSL_R_WRONG_SSL_VERSION) return std::nullopt;
    static constexpr std::pair<int, std::string_view> kNames[] = {
        {0x0300, "SSL 3.0"}, {0x0301, "TLS 1.0"}, {0x0302, "TLS 1.1"}, {0x0303, "TLS 1.2"}, {0x0304, "TLS 1.3"}};
    // Stays as it is when the version isn't in the table, for example 0 when no server hello was
    // seen. With 0x0301 the message names TLS 1.0.
    std::string theirs = "an older TLS version";
    for (const auto& [version, name] : kNames)
        if (version == server_version) theirs = std::string(name);
    return fmt::format("The server offers only {}, and this program takes TLS 1.2 and 1.3: older versions aren't "
                       "safe to use.",
                       theirs);
}

RemoteResult<TlsConfig> ftp_tls_config(bool up_to_tls13) {
    SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
    if (!raw) return remote_fail(RemoteErrorKind::Other, fmt::format("Couldn't set up TLS: {}", openssl_queue_text()));
    // Owns the context from here on, so each early return below frees it.
    TlsConfig config(raw, SSL_CTX_free);
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    // Data connections must resume a session of the control connection, and
    // a TLS 1.3 session serves one resumption: servers give a new one on a
    // data connection they send on, none on one they only read, so a run of
    // uploads needs a new sign-in every two files. A TLS 1.2 session serves
    // every data connection, so 1.3 is for servers that take nothing older.
    SSL_CTX_set_max_proto_version(raw, up_to_tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(raw) != 1)
        return remote_fail(RemoteErrorKind::Other, fmt::format("Couldn't set up TLS: {}", openssl_queue_text()));
    std::string extra;
    {
        std::lock_guard guard(test_authority().lock);
        // Copied out so that the lock isn't held while OpenSSL reads the file.
        extra = test_authority().pem_file;
    }
    if (!extra.empty() && SSL_CTX_load_verify_locations(raw, extra.c_str(), nullptr) != 1)
        return remote_fail(RemoteErrorKind::Other, fmt::format("Couldn't set up TLS: {}", openssl_queue_text()));
    // Makes a certificate that doesn't verify fail the handshake; a client without this would
    // carry on.
    SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
    // Sessions are kept by the control connection and handed to its data
    // connections, which servers insist on.
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // The context owns the list now, and the index's free callback deletes it. It is attached
    // before any connection can deliver a session.
    SSL_CTX_set_ex_data(raw, latest_session_index(), new LatestSession());
    SSL_CTX_sess_set_new_cb(raw, keep_new_session);
    return config;
}

// The source is left with no descriptor and no SSL object, so its destructor releases nothing
// twice.
FtpSocket::FtpSocket(FtpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ssl_(std::exchange(other.ssl_, nullptr)),
      peer_(other.peer_),
      peer_length_(other.peer_length_) {}

FtpSocket& FtpSocket::operator=(FtpSocket&& other) noexcept {
    if (this != &other) {
        // SSL_free doesn't close a descriptor set with SSL_set_fd, so both have to be released
        // here, the SSL object first while its descriptor is still open.
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        ssl_ = std::exchange(other.ssl_, nullptr);
        peer_ = other.peer_;
        peer_length_ = other.peer_length_;
    }
    return *this;
}

// Releases without TLS's closing message and without waiting for the peer. An upload that should
// count as complete needs close() first.
FtpSocket::~FtpSocket() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
}

void FtpSocket::close() {
    if (ssl_) {
        // Has to come before the SSL object goes: tickets still unread would be lost, and the next
        // data connection might have none to resume.
        take_session_tickets();
        // One try at the closing message; a server that doesn't read it
        // isn't waited for.
        (void)SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        // Our end first, then whatever the peer still sends (its own
        // closing message) until it closes too: a socket closed with unread
        // bytes resets the connection, and the server would take the
        // upload for a failed one.
        ::shutdown(fd_, SHUT_WR);
        // One deadline for the whole drain: the idle limit, but at most five seconds, however much
        // the peer keeps sending.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::min(ftp_time_limits().idle_ms.load(), 5000));
        std::byte scratch[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, poll_ms_left(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
            // Zero means the peer has closed too. Errors end the wait as well, except an
            // interrupted call, which is tried again.
            if (got <= 0 && !(got < 0 && errno == EINTR)) break;
        }
        ::close(fd_);
    }
    // With both members reset, a second close() or the destructor finds nothing to do.
    fd_ = -1;
}

void FtpSocket::take_session_tickets() {
    // Up to TLS 1.2 the session comes with the handshake. In TLS 1.3 tickets follow it as separate
    // messages, which OpenSSL handles only while reading, and an upload never reads. Needs a live
    // SSL object.
    if (SSL_version(ssl_) < TLS1_3_VERSION || SSL_is_init_finished(ssl_) != 1) return;
    std::byte scratch[4096];
    std::size_t got = 0;
    ERR_clear_error();
    // Each read lets OpenSSL call keep_new_session for waiting tickets. The socket doesn't block,
    // so the loop ends once nothing is there. Application bytes are thrown away, so this belongs
    // after the transfer's own reading.
    while (SSL_read_ex(ssl_, scratch, sizeof scratch, &got) == 1) {
    }
    ERR_clear_error();
}

void FtpSocket::abort() {
    if (fd_ >= 0) {
        // Lingering for zero seconds makes closing reset the connection and drop unsent bytes, so
        // the peer sees a broken transfer and not a file that ended early. It must be set before
        // the descriptor is closed.
        const linger reset{1, 0};
        (void)setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FtpResult<FtpSocket> FtpSocket::connect(const sockaddr_storage& address, socklen_t length) {
    FtpSocket s;
    // Non-blocking from the start, so that even connecting is bounded by a time limit, and closed
    // on exec so child programs don't inherit it.
    s.fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd_ < 0) return ftp_passed(system_error(errno));
    // Kept because the data connections go to this same address with another port.
    s.peer_ = address;
    s.peer_length_ = length;
    // A connection that could not be made, with the system's error number.
    const auto not_connected = [](int error) {
        return std::unexpected(FtpFailure{system_error(error), 0, {}, error});
    };
    // Sends short command lines at once instead of holding them back to join later bytes.
    const int one = 1;
    (void)setsockopt(s.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s.fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) return not_connected(errno);
        pollfd p{s.fd_, POLLOUT, 0};
        int ready = 0;
        // Fixed before the loop, so interrupted polls don't lengthen the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ftp_time_limits().connect_ms.load());
        do {
            ready = ::poll(&p, 1, poll_ms_left(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return ftp_passed(system_error(errno));
        if (ready == 0) return not_connected(ETIMEDOUT);
        int failure = 0;
        socklen_t size = sizeof failure;
        // A writable socket only says that the attempt has ended; SO_ERROR says how. On each
        // failure here the descriptor is closed as s goes out of scope.
        if (getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) return ftp_passed(system_error(errno));
        if (failure != 0) return not_connected(failure);
    }
    return s;
}

FtpResult<void> FtpSocket::wait_for(short events) {
    pollfd p{fd_, events, 0};
    // The limit covers one wait, not a whole transfer: a slow transfer that keeps moving isn't cut
    // off, but silence for idle_ms is.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ftp_time_limits().idle_ms.load());
    for (;;) {
        const int ready = ::poll(&p, 1, poll_ms_left(deadline));
        // Hang-ups and socket errors also count as ready; the caller's next read or write then
        // reports them.
        if (ready > 0) return {};
        if (ready == 0) return ftp_passed(timed_out());
        if (errno != EINTR) return ftp_passed(system_error(errno));
    }
}

FtpResult<void> FtpSocket::start_tls(SSL_CTX* config, const std::string& server_name, SSL* resume) {
    // TLS writes go through write(2): a peer gone away must give an error
    // here, not end the program.
    static std::once_flag quiet_pipes;
    // Done once per process, and only when the signal still has its default action, so a handler
    // the program installed is left in place.
    std::call_once(quiet_pipes, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
    ssl_ = SSL_new(config);
    if (!ssl_) return ftp_described(fmt::format("TLS couldn't start: {}", openssl_queue_text()));
    SSL_set_fd(ssl_, fd_);
    // For an address the certificate must list that IP. For a name it is also sent in the hello,
    // so that a server with several certificates can choose one.
    if (is_ip_literal(server_name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), server_name.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, server_name.c_str());
        SSL_set1_host(ssl_, server_name.c_str());
        // A wildcard has to stand for a whole label: "*" may match, "ft*" doesn't.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    // The version the server's hello names, for a refusal to say it.
    server_hello_version_ = 0;
    SSL_set_msg_callback(ssl_, [](int sent, int, int content, const void* bytes, size_t length, SSL*, void* self) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        // Byte 0 is the message type, 1 to 3 its length, and 4 and 5 the version, hence at least
        // six bytes: 3 and 1 give 0x0301. A TLS 1.3 server also writes 0x0303 here.
        if (!sent && content == SSL3_RT_HANDSHAKE && length >= 6 && b[0] == SSL3_MT_SERVER_HELLO)
            static_cast<FtpSocket*>(self)->server_hello_version_ = (b[4] << 8) | b[5];
    });
    SSL_set_msg_callback_arg(ssl_, this);
    if (resume) {
        SSL_SESSION* session = newest_session(config);
        // Falls back to the control connection's own session when the list has nothing to give.
        if (!session) session = SSL_get1_session(resume);
        if (session) {
            SSL_set_session(ssl_, session);
            // SSL_set_session takes its own reference, so ours is released whether or not it was
            // accepted.
            SSL_SESSION_free(session);
        }
    }
    // SSL_get_error judges by this thread's error queue, so an entry left by earlier work could
    // make a plain wait look like a failure.
    ERR_clear_error();
    for (;;) {
        const int r = SSL_connect(ssl_);
        if (r == 1) return {};
        const int why = SSL_get_error(ssl_, r);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
            if (auto waited = wait_for(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT); !waited) return waited;
            continue;
        }
        // Asked before the general errors, because a refused certificate deserves its own reason
        // and not just OpenSSL's line about a failed handshake.
        const long verdict = SSL_get_verify_result(ssl_);
        if (verdict != X509_V_OK)
            return ftp_described(fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verdict)));
        if (why == SSL_ERROR_SYSCALL && errno != 0) return ftp_passed(system_error(errno));
        // Peeking leaves the entry in the queue, so that openssl_queue_text can still list it
        // below.
        const int reason = ERR_GET_REASON(ERR_peek_error());
        // Set only for the server's own alert. When this side refuses the server's version the
        // flag stays false, though the message also speaks of versions.
        tls_version_refused_ = reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION;
        if (auto versions = tls_version_text(reason, server_hello_version_)) {
            ERR_clear_error();
            return ftp_described(std::move(*versions));
        }
        std::string detail = openssl_queue_text();
        if (detail.empty()) detail = "the server ended the connection during the handshake";
        return ftp_described(fmt::format("TLS couldn't start: {}", detail));
    }
}

FtpResult<std::size_t> FtpSocket::read_some(std::span<std::byte> out) {
    // Zero otherwise means the end of the stream, so callers looking for the end should pass room
    // for at least one byte.
    if (out.empty()) return std::size_t{0};
    for (;;) {
        if (ssl_) {
            std::size_t got = 0;
            ERR_clear_error();
            // Cleared so that a zero after SSL_ERROR_SYSCALL really means no system error lay
            // behind it.
            errno = 0;
            if (SSL_read_ex(ssl_, out.data(), out.size(), &got) == 1) return got;
            const int why = SSL_get_error(ssl_, 0);
            if (why == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
            // TLS may have to write in order to read, so the wait follows what OpenSSL asks for
            // and not the direction of the call.
            if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
                if (auto waited = wait_for(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT); !waited)
                    return std::unexpected(waited.error());
                continue;
            }
            // A peer that closes without TLS's closing message: the end.
            if (why == SSL_ERROR_SYSCALL && errno == 0) return std::size_t{0};
            if (why == SSL_ERROR_SYSCALL) return ftp_passed(system_error(errno));
            return ftp_described(fmt::format("TLS failed: {}", openssl_queue_text()));
        }
        const ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ftp_passed(system_error(errno));
        if (auto waited = wait_for(POLLIN); !waited) return std::unexpected(waited.error());
    }
}

// Waits only for the first bytes, then adds what is already there until the buffer is full. A
// short result is therefore not the end; only 0 is.
FtpResult<std::size_t> FtpSocket::read_chunk(std::span<std::byte> out) {
    auto first = read_some(out);
    if (!first || *first == 0) return first;
    std::size_t total = *first;
    while (total < out.size()) {
        std::size_t got = 0;
        if (ssl_) {
            ERR_clear_error();
            errno = 0;
            // Whatever stops it (no more bytes yet, the end, a failure)
            // comes again at the next read and is dealt with there.
            if (SSL_read_ex(ssl_, out.data() + total, out.size() - total, &got) != 1) break;
        } else {
            const ssize_t n = ::recv(fd_, out.data() + total, out.size() - total, 0);
            // The end or an error is left for the next read_some to meet, so bytes already
            // gathered aren't lost with it.
            if (n <= 0) break;
            got = static_cast<std::size_t>(n);
        }
        total += got;
    }
    return total;
}

// Succeeds only once all bytes have been handed over. After a failure the caller can't tell how
// many went out.
FtpResult<void> FtpSocket::write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        if (ssl_) {
            std::size_t sent = 0;
            ERR_clear_error();
            errno = 0;
            if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent) == 1) {
                bytes = bytes.subspan(sent);
                continue;
            }
            const int why = SSL_get_error(ssl_, 0);
            if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
                if (auto waited = wait_for(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT); !waited) return waited;
                // The retry passes the same bytes and length, as OpenSSL demands of a write it
                // asked to repeat; the span moves on only after success.
                continue;
            }
            if (why == SSL_ERROR_SYSCALL && errno != 0) return ftp_passed(system_error(errno));
            if (why == SSL_ERROR_ZERO_RETURN || why == SSL_ERROR_SYSCALL) return ftp_passed(closed_by_server());
            return ftp_described(fmt::format("TLS failed: {}", openssl_queue_text()));
        }
        // A vanished peer gives EPIPE here instead of a signal. TLS writes can't pass this flag,
        // which is why start_tls deals with SIGPIPE.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ftp_passed(system_error(errno));
        if (auto waited = wait_for(POLLOUT); !waited) return waited;
    }
    return {};
}

// A line break would end the command early and the rest would be read as another one. The length
// of 3 is given because the NUL would otherwise cut the set short.
bool ftp_sendable(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

RemoteError ftp_unsendable_error() {
    return RemoteError{RemoteErrorKind::InvalidInput,
                       "That name holds a line break or a NUL character, which an FTP server can't be sent."};
}

FtpResult<std::string> FtpControl::read_line() {
    for (;;) {
        // One read may bring several lines; what follows the first stays in pending_ for the next
        // call, so a later reply's text isn't lost.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Reached only without a line end in the buffer. The test comes before the read, so the
        // buffer can hold at most 65536 + 4096 bytes.
        if (pending_.size() > kLineLimit) return ftp_described("The server's answer is too large.");
        std::byte chunk[4096];
        auto got = socket_.read_some(chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return ftp_passed(closed_by_server());
        pending_.append(reinterpret_cast<const char*>(chunk), *got);
    }
}

namespace {

// "123 text" or "123-text": the code, or -1.
int reply_code(std::string_view line, char* separator) {
    // Three digits alone are a full reply and count as followed by a space, while "2301" is
    // refused for its fourth character.
    if (line.size() < 3) return -1;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return -1;
    *separator = line.size() > 3 ? line[3] : ' ';
    if (*separator != ' ' && *separator != '-') return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

// Reads exactly one reply, of one line or several. Each command has to be matched with its
// replies, or the next command would get an earlier one's answer.
FtpResult<FtpReply> FtpControl::read_reply() {
    FtpReply reply;
    std::size_t held = 0;
    auto first = read_line();
    if (!first) return std::unexpected(first.error());
    char separator = ' ';
    reply.code = reply_code(*first, &separator);
    // Catches both the -1 of an unreadable line and codes such as 099.
    if (reply.code < 100) return ftp_described(fmt::format("The server's answer can't be read: {}", utf8_lossy(*first)));
    held += first->size();
    reply.lines.push_back(utf8_lossy(*first));
    if (separator == '-') {
        // After "230-Hello" only "230 " or a bare "230" ends the reply; inner lines such as
        // "230-more" or "220 text" are just kept.
        const std::string close = fmt::format("{} ", reply.code);
        for (;;) {
            auto line = read_line();
            if (!line) return std::unexpected(line.error());
            held += line->size();
            // The sum over all lines is bounded, since each line alone could stay within its own
            // limit for ever.
            if (held > kFtpAnswerLimit) return ftp_described("The server's answer is too large.");
            reply.lines.push_back(utf8_lossy(*line));
            if (line->starts_with(close) || *line == close.substr(0, 3)) break;
        }
    }
    ++replies_read_;
    return reply;
}

FtpResult<void> FtpControl::send(std::string_view line) {
    if (!ftp_sendable(line)) return ftp_passed(ftp_unsendable_error());
    std::string wire(line);
    wire += "\r\n";
    return socket_.write_all(std::as_bytes(std::span(wire)));
}

// Sends one line and reads one reply. Any code not in the list becomes a failure that carries the
// code and the server's last line, so open_data can tell a refusal from other trouble. The reply
// has been read by then, so the next command is still in step.
FtpResult<FtpReply> FtpControl::command(std::string_view line, std::initializer_list<int> accepted) {
    if (auto sent = send(line); !sent) return std::unexpected(sent.error());
    auto reply = read_reply();
    if (!reply) return reply;
    if (std::find(accepted.begin(), accepted.end(), reply->code) == accepted.end())
        return std::unexpected(FtpFailure{std::nullopt, reply->code, reply->last()});
    return reply;
}

FtpResult<void> FtpControl::start_tls(TlsConfig config, const std::string& server_name) {
    // Configuration and name are kept for the data connections, which resume sessions from this
    // configuration and verify the certificate against the same name.
    tls_ = std::move(config);
    tls_name_ = server_name;
    return socket_.start_tls(tls_.get(), server_name, nullptr);
}

namespace {

// The port of "229 Entering Extended Passive Mode (|||6446|)".
std::optional<std::uint16_t> epsv_port(std::string_view text) {
    const auto open = text.find('(');
    // Leaves room for the bracket and the three separators read next.
    if (open == std::string_view::npos || open + 4 > text.size()) return std::nullopt;
    const char d = text[open + 1];
    // The separator is whatever character follows the bracket, but it must stand there three times
    // and once more after the port.
    if (text.substr(open + 1, 3) != std::string(3, d)) return std::nullopt;
    std::size_t i = open + 4;
    unsigned value = 0;
    std::size_t digits = 0;
    // At most six digits are taken, so the value can't overflow; a seventh then fails the
    // separator test below. "(|||6446|)" gives 6446, and 65536 fails the range.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= text.size() || text[i] != d || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; the address
// in it is not used.
std::optional<std::uint16_t> pasv_port(std::string_view text) {
    // The six numbers follow the code, most often inside brackets.
    std::size_t i = std::min<std::size_t>(text.size(), 4);
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    unsigned numbers[6];
    int count = 0;
    while (count < 6 && i < text.size()) {
        unsigned v = 0;
        std::size_t digits = 0;
        // The digit limit keeps v small, and anything above 255 is refused below.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || v > 255) return std::nullopt;
        numbers[count++] = v;
        if (count < 6) {
            if (i >= text.size() || text[i] != ',') return std::nullopt;
            ++i;
        }
    }
    if (count != 6) return std::nullopt;
    // The last two numbers are the high and low byte: 25 and 46 give 25 * 256 + 46 = 6446.
    const unsigned port = numbers[4] * 256 + numbers[5];
    if (port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace

namespace {

// The data connection's address: the server the control connection
// reached, whatever address a passive reply names.
sockaddr_storage data_address(const FtpSocket& control, std::uint16_t port) {
    // Starts from a copy of the control connection's peer and changes only the port, which sockets
    // want in network byte order.
    sockaddr_storage address = control.peer();
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    return address;
}

}  // namespace

FtpResult<FtpSocket> FtpControl::open_data() {
    std::optional<std::uint16_t> port;
    // EPSV comes first because its answer needs no address and so works over IPv6 too.
    if (!epsv_refused_) {
        auto reply = command("EPSV", {229});
        if (reply) {
            port = epsv_port(reply->last());
            if (!port) return ftp_described(fmt::format("The server's answer can't be read: {}", reply->last()));
        } else if (reply.error().passed || reply.error().code < 500) {
            return std::unexpected(reply.error());
        } else {
            // A code of 500 or more is taken as EPSV not being supported and is remembered, so
            // later transfers go straight to PASV. Lower codes and broken connections are
            // returned, since PASV wouldn't help there.
            epsv_refused_ = true;
        }
    }
    if (!port) {
        auto reply = command("PASV", {227});
        if (!reply) return std::unexpected(reply.error());
        port = pasv_port(reply->last());
        if (!port) return ftp_described(fmt::format("The server's answer can't be read: {}", reply->last()));
    }
    return FtpSocket::connect(data_address(socket_, *port), socket_.peer_length());
}

bool FtpControl::no_tls_session_left() {
    // Only a protected TLS 1.3 connection can run out: older sessions are shared by every data
    // connection, and a plain one needs none.
    return protect_data_ && tls_ && SSL_version(socket_.tls()) >= TLS1_3_VERSION && !has_fresh_session(tls_.get());
}

bool FtpControl::can_ask_epsv() { return !epsv_refused_ && !no_tls_session_left(); }

// Takes an EPSV reply the caller has already read. Unlike open_data it doesn't go on to PASV, but
// it notes a refusal, so that open_data does so next time.
FtpResult<FtpSocket> FtpControl::connect_data(const FtpReply& epsv) {
    if (epsv.code != 229) {
        if (epsv.code >= 500) epsv_refused_ = true;
        return std::unexpected(FtpFailure{std::nullopt, epsv.code, epsv.last()});
    }
    const auto port = epsv_port(epsv.last());
    if (!port) return ftp_described(fmt::format("The server's answer can't be read: {}", epsv.last()));
    return FtpSocket::connect(data_address(socket_, *port), socket_.peer_length());
}

FtpResult<FtpSocket> FtpControl::start_transfer(std::string_view line) {
    // Checked before a data connection is opened, so an unusable name doesn't leave the server
    // waiting on a port.
    if (!ftp_sendable(line)) return ftp_passed(ftp_unsendable_error());
    // A TLS 1.3 session serves one data connection, and servers give a new
    // one only on a data connection they send on: once none is left, this
    // connection can't open another the server would take.
    if (no_tls_session_left()) {
        // Recorded apart from the message, because this failure means the whole control connection
        // is used up and not just this one transfer.
        sessions_spent_ = true;
        return ftp_described("The server gave no TLS session for another data connection.");
    }
    auto data = open_data();
    if (!data) return data;
    return start_transfer_on(std::move(*data), line);
}

FtpResult<FtpSocket> FtpControl::start_transfer_on(FtpSocket data, std::string_view line) {
    if (!ftp_sendable(line)) return ftp_passed(ftp_unsendable_error());
    // The data socket is connected before the command goes out. If the server refuses the command,
    // data closes on return.
    auto reply = command(line, {125, 150});
    if (!reply) return std::unexpected(reply.error());
    // TLS starts after the preliminary reply, since servers begin their side of the handshake only
    // once they accept the command.
    if (protect_data_ && tls_) {
        if (auto started = data.start_tls(tls_.get(), tls_name_, socket_.tls()); !started) {
            // The server has accepted the command, so its final reply is still to come and the
            // next command would take it for its own.
            mark_out_of_step();
            return std::unexpected(started.error());
        }
    }
    return data;
}

// Belongs after the data socket is closed, once for each started transfer. Only 226 and 250 mean
// the data arrived whole; another code becomes a failure with the server's words.
FtpResult<FtpReply> FtpControl::finish_transfer() {
    auto reply = read_reply();
    if (!reply) return reply;
    if (reply->code != 226 && reply->code != 250)
        return std::unexpected(FtpFailure{std::nullopt, reply->code, reply->last()});
    return reply;
}

FtpResult<std::vector<std::string>> FtpControl::read_listing(std::string_view line) {
    auto data = start_transfer(line);
    if (!data) return std::unexpected(data.error());
    std::string body;
    std::byte chunk[65536];
    for (;;) {
        auto got = data->read_some(chunk);
        if (!got) {
            mark_out_of_step();
            return std::unexpected(got.error());
        }
        if (*got == 0) break;
        // Tested before the bytes are added, so the body never grows beyond the limit.
        if (body.size() + *got > kFtpAnswerLimit) {
            mark_out_of_step();
            return ftp_described("The folder's listing is too large.");
        }
        body.append(reinterpret_cast<const char*>(chunk), *got);
    }
    // Closing comes before the final reply is read; it also collects TLS 1.3 tickets for the next
    // data connection.
    data->close();
    // A connection cut short can look like a normal end of data, so the lines are used only after
    // the server confirms the transfer.
    if (auto done = finish_transfer(); !done) return std::unexpected(done.error());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        // The last line may lack its line break. Then start becomes one more than the size, which
        // ends the loop.
        if (end == std::string::npos) end = body.size();
        std::string_view one(body.data() + start, end - start);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        // Blank lines are dropped, so callers get only lines with text.
        if (!one.empty()) lines.emplace_back(one);
        start = end + 1;
    }
    return lines;
}

}  // namespace quill
