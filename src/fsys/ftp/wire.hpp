#pragma once
// The FTP protocol over one control connection: sockets with time limits,
// TLS with the system's trusted certificates and a host check, replies of
// one or many lines, and passive data connections that always lead back to
// the server the control connection reached.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/remote_fs.hpp"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace quill {

// A failure of the FTP client, before it becomes a remote error.
struct FtpFailure {
    // Already a remote error (the network, a time limit, a sink or source,
    // a stop, a refused line): passed on as it is.
    std::optional<RemoteError> passed;
    // A reply with a code the command doesn't expect: the code and the
    // reply's last line; with code 0, the client's own description.
    int code = 0;
    std::string text;
    // A connection that could not be made: the system's error number.
    int connect_errno = 0;
};

template <class T>
using FtpResult = std::expected<T, FtpFailure>;

inline std::unexpected<FtpFailure> ftp_passed(RemoteError error) {
    return std::unexpected(FtpFailure{std::move(error), 0, {}});
}
inline std::unexpected<FtpFailure> ftp_described(std::string text) {
    return std::unexpected(FtpFailure{std::nullopt, 0, std::move(text)});
}

// The time limits: connecting (20 s) and waiting for the server while a
// reply or data is due (60 s). Tests shorten them.
struct FtpTimeLimits {
    std::atomic<int> connect_ms{20000};
    std::atomic<int> idle_ms{60000};
};
FtpTimeLimits& ftp_time_limits();

// What a listing or a reply may hold at most: 256 MiB.
inline constexpr std::size_t kFtpAnswerLimit = std::size_t{256} << 20;

// A TLS client setting that checks the server's certificate against the
// system's trusted ones; nothing in it accepts a certificate they don't
// vouch for. TLS 1.2 only, or 1.2 and 1.3 with `up_to_tls13`.
using TlsConfig = std::shared_ptr<SSL_CTX>;
RemoteResult<TlsConfig> ftp_tls_config(bool up_to_tls13 = false);
// What a handshake that failed for want of a common TLS version says (an
// OpenSSL reason code, and the version the server's hello named, 0 when
// none came): the versions each side offers. None for other failures.
std::optional<std::string> tls_version_text(int reason, int server_version);
// Tests only: one more certificate authority for the configurations made
// after the call (a file in PEM), beside the system's. Empty: none.
void trust_test_authority_for_ftp(std::string pem_file);

// One TCP connection, with TLS once started. Non-blocking underneath: every
// wait is bounded by the time limits.
class FtpSocket {
public:
    FtpSocket() = default;
    FtpSocket(FtpSocket&& other) noexcept;
    FtpSocket& operator=(FtpSocket&& other) noexcept;
    FtpSocket(const FtpSocket&) = delete;
    FtpSocket& operator=(const FtpSocket&) = delete;
    ~FtpSocket();

    static FtpResult<FtpSocket> connect(const sockaddr_storage& address, socklen_t length);
    // The TLS handshake as a client. `server_name` is checked against the
    // certificate (a name, or an IP address) and sent as SNI when it is a
    // name; `resume` is the control connection's session for a data
    // connection. A certificate the check refuses fails with a text that
    // begins "certificate verify failed".
    FtpResult<void> start_tls(SSL_CTX* config, const std::string& server_name, SSL* resume);
    // Up to out.size() bytes; 0 at the end of the stream.
    FtpResult<std::size_t> read_some(std::span<std::byte> out);
    // As read_some, then whatever else has arrived, up to out.size(): fewer
    // and larger chunks for a transfer.
    FtpResult<std::size_t> read_chunk(std::span<std::byte> out);
    FtpResult<void> write_all(std::span<const std::byte> bytes);
    // Whether the last handshake failed because the server takes none of
    // the TLS versions offered.
    bool tls_version_refused() const { return tls_version_refused_; }
    // Ends TLS with its closing message (an upload's end), then the socket.
    void close();
    // Cuts the connection off (a reset, no closing message): the peer
    // can't take what it got for the whole.
    void abort();

    bool is_open() const { return fd_ >= 0; }
    SSL* tls() const { return ssl_; }
    const sockaddr_storage& peer() const { return peer_; }
    socklen_t peer_length() const { return peer_length_; }

private:
    FtpResult<void> wait_for(short events);
    // A TLS 1.3 server may give the session the next data connection
    // resumes on a connection we only wrote to: reads what came of it.
    void take_session_tickets();
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool tls_version_refused_ = false;
    int server_hello_version_ = 0;
    sockaddr_storage peer_{};
    socklen_t peer_length_ = 0;
};

struct FtpReply {
    int code = 0;
    std::vector<std::string> lines;  // UTF-8, invalid bytes replaced, line ends removed
    const std::string& last() const { return lines.back(); }
};

// A line is sent only when it holds no CR, LF or NUL: a name holding a line
// break would otherwise carry a second command.
bool ftp_sendable(std::string_view text);
RemoteError ftp_unsendable_error();

// One control connection, signed in or on its way there.
class FtpControl {
public:
    explicit FtpControl(FtpSocket socket) : socket_(std::move(socket)) {}

    FtpResult<FtpReply> read_reply();
    FtpResult<void> send(std::string_view line);
    // Sends the line and reads the reply; a code outside `accepted` is a
    // failure with that code and the reply's last line.
    FtpResult<FtpReply> command(std::string_view line, std::initializer_list<int> accepted);
    // AUTH TLS was answered (or the connection began with TLS): the
    // handshake, checked against `server_name`.
    FtpResult<void> start_tls(TlsConfig config, const std::string& server_name);
    bool tls_version_refused() const { return socket_.tls_version_refused(); }
    // Data connections from now on travel encrypted too.
    void protect_data() { protect_data_ = true; }

    // Opens a passive data connection (EPSV, else PASV), sends the command
    // and waits for its preliminary reply; TLS on the data connection when
    // protected, resuming the control connection's session.
    FtpResult<FtpSocket> start_transfer(std::string_view line);
    // The steps of start_transfer for a caller that sends EPSV beside other
    // commands: whether a data connection can be opened now (false once no
    // TLS session is left for it, or EPSV was refused here), the data
    // connection an EPSV reply names, and the transfer's command on it.
    bool can_ask_epsv();
    FtpResult<FtpSocket> connect_data(const FtpReply& epsv);
    FtpResult<FtpSocket> start_transfer_on(FtpSocket data, std::string_view line);
    // The final reply of a transfer (226 or 250).
    FtpResult<FtpReply> finish_transfer();
    // A whole listing: the command, every line of its data, the final reply.
    FtpResult<std::vector<std::string>> read_listing(std::string_view line);

    // How many replies were read so far: an operation that failed before
    // its first reply never reached the server.
    std::uint64_t replies_read() const { return replies_read_; }
    // Set when a transfer ended without its final reply: the next reply
    // read would be that one, so the connection can't serve again.
    bool out_of_step() const { return out_of_step_; }
    void mark_out_of_step() { out_of_step_ = true; }
    // Whether a data connection was refused here because no TLS session
    // was left for it: nothing was sent, and a new connection can do it.
    bool sessions_spent() const { return sessions_spent_; }

private:
    FtpResult<std::string> read_line();
    FtpResult<FtpSocket> open_data();
    // A TLS 1.3 session serves one data connection: whether none is left.
    bool no_tls_session_left();

    FtpSocket socket_;
    TlsConfig tls_;
    std::string tls_name_;
    bool protect_data_ = false;
    bool epsv_refused_ = false;
    bool out_of_step_ = false;
    bool sessions_spent_ = false;
    std::uint64_t replies_read_ = 0;
    std::string pending_;  // bytes read past the last line
};

}  // namespace quill
