/*
 * Builds an SFTP file system over SSH. A connect attempt dials the socket itself, gives it to
 * libssh for the handshake, has the server's key checked, signs in, and then runs one or two SFTP
 * sessions on channels of that SSH connection. Both sessions share one link, whose lock, time of
 * last input and ended flag stand for the whole connection. A process-wide runtime, started once,
 * holds two workers: one probes silent connections, the other ends connections that were let go.
 * Lookups and questions that may block run on threads of their own, so that a deadline can be
 * kept.
 */
#include "fsys/sftp/connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/agent.hpp"
#include "fsys/sftp/known_hosts.hpp"
#include "fsys/sftp/sftp_fs.hpp"
#include "platform/folders.hpp"

namespace quill {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kThreadName = "vornik-ssh";
// Probes that may go unanswered before the connection is ended. With an interval of 30 s and a
// server silent from 0 s, probes go out at about 30, 60, 90 and 120 s, and the end comes at 150 s.
constexpr int kProbesBeforeEnd = 4;

// Atomic because the setters may run while the keepalive worker reads it; a new interval takes
// effect on the worker's next round.
std::atomic<std::int64_t> g_keepalive_ms{30000};
std::atomic<std::int64_t> g_connect_ms{20000};

// Taken from the steady clock, so a change of the wall time can't make a connection look silent.
// It is compared with the link's last_received_ms, which must therefore count on the same clock.
std::int64_t now_ms() {
    return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

// ---- the runtime: one keepalive worker, one worker that ends dropped
// connections, and threads for blocking work ----

struct Watched {
    // Weak, so that being watched doesn't keep a dropped connection alive.
    std::weak_ptr<sftp::Link> link;
    std::weak_ptr<sftp::Session> main;
    // Probes sent since the server was last heard.
    int probes = 0;
    std::int64_t last_probe_ms = 0;
};

// The lock guards the three fields below the condition variables. It is never held while a session
// is pumped or a connection is ended, because those can take long.
struct Runtime {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable idle;  // no drop queued and none being ended
    std::vector<Watched> watched;
    std::deque<std::function<void()>> drops;
    // True from the moment a drop leaves the queue until it has run. An empty queue alone would
    // look finished while the last connection is still being taken down.
    bool ending = false;
};

// The runtime once its workers run, else null.
std::atomic<Runtime*> g_runtime{nullptr};

// The static's initializer runs once even when several threads arrive together, and the later ones
// wait for it. So ssh_init is done before anyone gets the runtime.
Runtime& runtime() {
    static Runtime* r = [] {
        ssh_init();
        auto* made = new Runtime();  // kept until exit: the workers use it
        spawn_detached(kThreadName, [made] {
            for (;;) {
                const std::int64_t interval = g_keepalive_ms.load();
                // Looks five times per interval, but sleeps at least 10 ms and at most 1 s: 30000
                // ms gives 6000, cut to 1000, while 200 ms gives 40.
                std::this_thread::sleep_for(milliseconds(std::clamp<std::int64_t>(interval / 5, 10, 1000)));
                std::vector<Watched> now_watched;
                {
                    std::lock_guard guard(made->lock);
                    std::erase_if(made->watched, [](const Watched& w) { return w.main.expired(); });
                    // Works on a copy, so that watch() and the queue of drops aren't held up while
                    // the sessions are pumped and probed.
                    now_watched = made->watched;
                }
                std::vector<Watched> updated;
                for (Watched w : now_watched) {
                    // These two pointers keep the link and session alive for this step, even if
                    // their owner lets go meanwhile.
                    auto link = w.link.lock();
                    auto main = w.main.lock();
                    if (!link || !main || link->ended) continue;
                    main->pump();  // answers nobody waits for, and a closed connection
                    const std::int64_t t = now_ms();
                    // Read after the pump, so that bytes it has just taken in count.
                    const std::int64_t heard = link->last_received_ms.load();
                    // Anything that came in since the last probe shows the server is alive, not
                    // just the answer to the probe.
                    if (heard >= w.last_probe_ms) w.probes = 0;
                    // Silence is measured from the later of the last input and the last probe,
                    // which keeps probes a full interval apart instead of sending one on every
                    // round.
                    if (t - std::max(heard, w.last_probe_ms) >= interval) {
                        if (w.probes >= kProbesBeforeEnd) {
                            // Set before the waiters are failed, so that a caller woken by
                            // break_off already finds the connection reported as ended.
                            link->ended = true;
                            main->break_off(sftp::Failure::of(sftp::Failure::Kind::Io, "the server stopped answering"));
                        } else {
                            main->send_probe();
                            ++w.probes;
                            w.last_probe_ms = t;
                        }
                    }
                    updated.push_back(w);
                }
                std::lock_guard guard(made->lock);
                // The list may have changed while it was unlocked, so the counts are written back
                // by identity, not by position. Two weak pointers of which neither orders before
                // the other share one owner; that test also works for a session that has expired
                // since.
                for (auto& w : made->watched)
                    for (const auto& u : updated)
                        if (!w.main.owner_before(u.main) && !u.main.owner_before(w.main)) {
                            w.probes = u.probes;
                            w.last_probe_ms = u.last_probe_ms;
                        }
            }
        });
        spawn_detached(kThreadName, [made] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lk(made->lock);
                    made->work.wait(lk, [&] { return !made->drops.empty(); });
                    job = std::move(made->drops.front());
                    made->drops.pop_front();
                    // Set under the same lock that took the job off the queue, so a waiter can't
                    // see an empty queue and no work in between.
                    made->ending = true;
                }
                // Run without the lock: a disconnect may wait on the network, and further drops
                // must still be queued meanwhile.
                job();
                {
                    std::lock_guard guard(made->lock);
                    made->ending = false;
                }
                made->idle.notify_all();
            }
        });
        // Published last, so that a non-null pointer means both workers have been started.
        g_runtime.store(made);
        return made;
    }();
    return *r;
}

// Both counters start at zero, so the first probe is timed from the link's last input.
void watch(const std::shared_ptr<sftp::Link>& link, const std::shared_ptr<sftp::Session>& main) {
    Runtime& r = runtime();
    std::lock_guard guard(r.lock);
    r.watched.push_back({link, main, 0, 0});
}

// Runs `work` on a blocking thread and waits for it, at most until `until`.
template <class T>
std::optional<T> blocking(std::function<T()> work, std::optional<Clock::time_point> until = std::nullopt) {
    // Shared with the thread, because the caller may give up at `until` while the work goes on;
    // the late result then lands in a promise nobody reads. For the same reason `work` must own
    // what it uses and not refer to the caller's locals.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    run_blocking([promise, work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // Running out of time doesn't stop the work, it just stops the waiting. Without `until` the
    // wait has no limit.
    if (until && future.wait_until(*until) != std::future_status::ready) return std::nullopt;
    try {
        return future.get();
    } catch (...) {
        // Work that threw gives the same empty result as work that ran out of time, so callers
        // can't tell the two apart.
        return std::nullopt;
    }
}

// ---- one SSH connection and the channels its SFTP sessions run on ----

struct SshConnection {
    ssh_session session = nullptr;
    std::shared_ptr<sftp::Link> link = std::make_shared<sftp::Link>();

    // Runs when the last session stream or other holder lets go. The session is null if it was
    // never made or if a refused sign-in has already freed it.
    ~SshConnection() {
        if (!session) return;
        std::lock_guard guard(link->lock);
        long two = 2;
        // Replaces the 60 s set while connecting, so that a server that no longer answers holds up
        // the disconnect for a short time at most.
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &two);
        // The disconnect goes first; freeing the session frees its channels.
        ssh_session_set_disconnect_message(session, "");
        ssh_disconnect(session);
        ssh_free(session);
    }
};

// Holds a share of the connection, so the SSH session outlives every stream on it. The channel
// isn't freed here, as it goes with the session. There is no locking inside: two streams can use
// one ssh_session, so calls must be made under the link's lock.
class SshStream final : public sftp::Stream {
public:
    SshStream(std::shared_ptr<SshConnection> c, ssh_channel ch) : conn_(std::move(c)), channel_(ch) {}

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            // A write may take just part of the bytes, so the rest is offered again. Zero counts
            // as broken, since otherwise the loop could spin without progress.
            const int n = ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    long receive_now(std::span<char> buffer) override {
        const int n = ssh_channel_read_nonblocking(channel_, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
        if (n > 0) return n;
        if (n == SSH_ERROR || n == SSH_EOF) return -1;
        // Zero bytes can mean "nothing yet" or "closed", and these checks tell them apart. They
        // come after the read, so data still buffered is handed over before the end is reported.
        if (ssh_channel_is_eof(channel_) || !ssh_channel_is_open(channel_) || !ssh_is_connected(conn_->session))
            return -1;
        return 0;
    }

    void wait_readable(milliseconds limit, int wake) override {
        // This watches the raw socket. Bytes libssh has already taken off it don't make it
        // readable, so receive_now has to be tried before waiting here. A wake descriptor of -1 is
        // left out by passing a count of one.
        pollfd p[2]{{ssh_get_fd(conn_->session), POLLIN, 0}, {wake, POLLIN, 0}};
        ::poll(p, wake >= 0 ? 2 : 1, static_cast<int>(limit.count()));
    }

private:
    std::shared_ptr<SshConnection> conn_;
    ssh_channel channel_;
};

// ---- dialling ----

std::string display_host(const ServerPath& s) { return s.host; }

RemoteError timed_out(const ServerPath& s) {
    return {RemoteErrorKind::TimedOut, fmt::format("{} didn't answer within {} seconds.", display_host(s), 20)};
}

// Gives a connected, non-blocking socket that the caller then owns. One deadline covers the name
// lookup and the tries at all addresses together; it isn't renewed for the next address.
RemoteResult<int> dial(const ServerPath& server, Clock::time_point deadline) {
    const std::string host = bare_host(server.host);
    const std::string port = std::to_string(server.port);
    struct Resolved {
        int code = 0;
        std::vector<std::pair<int, std::vector<char>>> addresses;  // family, sockaddr bytes
    };
    // getaddrinfo takes no time limit, so it runs on its own thread. The addresses are copied out
    // as bytes because the list is freed there.
    auto resolved = blocking<Resolved>(
        [host, port] {
            Resolved out;
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            out.code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
            for (addrinfo* a = list; a; a = a->ai_next) {
                const auto* p = reinterpret_cast<const char*>(a->ai_addr);
                out.addresses.emplace_back(a->ai_family, std::vector<char>(p, p + a->ai_addrlen));
            }
            if (list) ::freeaddrinfo(list);
            return out;
        },
        deadline);
    if (!resolved) return std::unexpected(timed_out(server));
    if (resolved->code != 0 || resolved->addresses.empty())
        return remote_fail(RemoteErrorKind::HostUnreachable,
                           fmt::format("Couldn't connect to {}: {}", display_host(server),
                                       resolved->code ? ::gai_strerror(resolved->code) : "no address"));
    int last_error = 0;
    // A refusal by one address outweighs other errors. If the IPv6 address refuses and the IPv4
    // one is then unreachable, the user is told of the refusal, which says more about the server.
    bool refused = false;
    for (const auto& [family, bytes] : resolved->addresses) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(bytes.data()), static_cast<socklen_t>(bytes.size()));
        int error = rc == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            for (;;) {
                const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    ::close(fd);
                    return std::unexpected(timed_out(server));
                }
                pollfd p{fd, POLLOUT, 0};
                // Waits in slices of at most 100 ms and then looks at the deadline again; an
                // interrupted poll simply goes round once more.
                const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
                if (ready > 0) break;
                if (ready < 0 && errno != EINTR) break;
            }
            // A writable socket says that the attempt is over, not that it worked. SO_ERROR holds
            // the outcome, with 0 for connected.
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        }
        if (error == 0) {
            int on = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // A second net for a host that vanished: the kernel gives up on
            // a silent peer after some two and a half minutes.
            (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            // `idle` serves as both the quiet time and the gap between probes: 30 s + 4 × 30 s =
            // 150 s.
            int idle = 30, count = 4;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
            return fd;
        }
        ::close(fd);
        last_error = error;
        if (error == ECONNREFUSED) refused = true;
    }
    return std::unexpected(connect_error(display_host(server), server.port, refused ? ECONNREFUSED : last_error,
                                         " (is SSH running there?)"));
}

void set_algorithms(ssh_session s) {
    // Each list is in order of preference. In SSH the first entry of the client's list that the
    // server also has is chosen, so moving a name changes what gets used.
    const char* kex = "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
                      "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
    const char* hostkeys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
                           "rsa-sha2-256,ssh-rsa";
    const char* ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
    const char* macs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
    // With "none" first, compression is used just with a server that won't go without it.
    const char* compression = "none,zlib,zlib@openssh.com";
    ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kex);
    ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, hostkeys);
    ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, hostkeys);
    // A non-empty value replaces the whole cipher list, in both directions.
    if (const char* forced = std::getenv("QUILL_SSH_CIPHER"); forced && *forced) ciphers = forced;
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, macs);
    ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, macs);
    ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, compression);
    ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, compression);
    // New keys are agreed after 1 GiB of data or one hour, whichever comes first.
    uint64_t rekey = 1073741824ull;
    uint32_t rekey_seconds = 3600;
    ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey);
    ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds);
    int on = 1;
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &on);
    // Our own check decides on server keys; the user's ssh configuration is
    // not read.
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
}

std::string user_of(const ServerPath& s) { return s.user.empty() ? default_user_name() : s.user; }

// The methods the server still accepts, as a set of SSH_AUTH_METHOD bits. The result is never
// empty: a 0 counts as "no method left" and ends the sign-in, unlike an empty `remaining`, which
// means "not known, try everything".
std::optional<int> methods_after(ssh_session s) {
    const int m = ssh_userauth_list(s, nullptr);
    return m;
}

}  // namespace

void ssh_runtime() { (void)runtime(); }

void wait_for_dropped_connections() {
    // Without workers there is nothing to wait for, and starting them here
    // would put threads into a process that is about to fork.
    Runtime* started = g_runtime.load();
    if (!started) return;
    Runtime& r = *started;
    std::unique_lock lk(r.lock);
    r.idle.wait(lk, [&] { return r.drops.empty() && !r.ending; });
}

// The caller doesn't wait for the thread, so `work` must not refer to anything on the caller's
// stack.
void run_blocking(std::function<void()> work) { spawn_detached(kThreadName, std::move(work)); }

void set_keepalive_interval(milliseconds interval) { g_keepalive_ms = interval.count(); }
void set_connect_limit(milliseconds limit) { g_connect_ms = limit.count(); }

RemoteError ssh_session_error(ssh_session s) {
    const char* text = ssh_get_error(s);
    return error_from_text(text && *text ? text : "the SSH connection failed");
}

std::vector<std::string> default_key_files() {
    std::vector<std::string> files;
    const char* profile = std::getenv("USERPROFILE");
    std::optional<std::string> home;
    if (profile) {
        // A USERPROFILE that is set takes precedence over the home folder, even when it is empty.
        if (*profile) home = profile;  // set but empty: no default keys
    } else {
        home = platform::home_folder();
    }
    if (!home) return files;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const auto p = std::filesystem::path(*home) / ".ssh" / name;
        std::error_code ec;
        // The order of the names is the order in which the keys are tried; missing or unreadable
        // entries are skipped.
        if (std::filesystem::is_regular_file(p, ec)) files.push_back(p.string());
    }
    return files;
}

// NotSignedIn means the server refused or no password was given; an error means the exchange
// itself failed. The session must be in blocking mode, since "try again" results aren't handled
// here.
RemoteResult<SignIn> sftp_sign_in(ssh_session s, const ServerPath& server, const std::optional<std::string>& key_file) {
    std::optional<int> remaining;
    // 1. The agent's identities, every one offered; its failures are dropped.
    // Through the bridge, a certificate is offered as the plain key inside it.
    if (const char* sock = std::getenv("SSH_AUTH_SOCK"); sock && *sock) {
        if (auto agent = sftp::AgentBridge::open(sock); agent && agent->attach(s)) {
            const int rc = ssh_userauth_agent(s, nullptr);
            if (rc == SSH_AUTH_SUCCESS) return SignIn::SignedIn;
            // A 0 from the agent step is ignored, so the key files and passwords below are still
            // tried.
            if (const int m = ssh_userauth_list(s, nullptr); m != 0) remaining = m;
        }
    }
    // 2. Key files: the chosen one alone, else the default ones.
    const std::vector<std::string> files = key_file ? std::vector<std::string>{*key_file} : default_key_files();
    for (const auto& file : files) {
        if (remaining && !(*remaining & SSH_AUTH_METHOD_PUBLICKEY)) break;
        // No deadline is passed, so the connect limit doesn't run out during this step. An empty
        // result, outer or inner, skips this file.
        auto key = blocking<std::optional<PrivateKey>>([file] { return key_passphrase_for(file); });
        if (!key || !*key) continue;
        const int rc = ssh_userauth_publickey(s, nullptr, key->value().get());
        if (rc == SSH_AUTH_SUCCESS) return SignIn::SignedIn;
        // SSH_AUTH_ERROR is a failure of the session, so further keys would be pointless. A plain
        // refusal or a partial success goes on to the next file with a fresh list of methods.
        if (rc == SSH_AUTH_ERROR) return std::unexpected(ssh_session_error(s));
        remaining = methods_after(s);
    }
    // 3. Up to three passwords.
    std::optional<std::string> last_refused;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const bool password_allowed = !remaining || (*remaining & SSH_AUTH_METHOD_PASSWORD);
        const bool interactive_allowed = !remaining || (*remaining & SSH_AUTH_METHOD_INTERACTIVE);
        // Checked on every attempt, because the server may change its list after a refusal.
        if (!password_allowed && !interactive_allowed) return SignIn::NotSignedIn;
        auto password = blocking<std::optional<std::string>>(
            [server, last_refused] { return password_for(server, last_refused); });
        if (!password || !*password) return SignIn::NotSignedIn;
        const std::string& pw = **password;
        if (password_allowed) {
            const int rc = ssh_userauth_password(s, nullptr, pw.c_str());
            if (rc == SSH_AUTH_SUCCESS) return SignIn::SignedIn;
            if (rc == SSH_AUTH_ERROR) return std::unexpected(ssh_session_error(s));
            remaining = methods_after(s);
        }
        // The same password is tried this way within the same attempt, so the user isn't asked
        // twice. The list is looked at again, as the password try above may have changed it.
        if (interactive_allowed && (!remaining || (*remaining & SSH_AUTH_METHOD_INTERACTIVE))) {
            int rc = ssh_userauth_kbdint(s, nullptr, "");
            int rounds = 0;
            // At most four rounds of prompts are answered, so a server that keeps asking can't
            // hold the sign-in in a loop.
            while (rc == SSH_AUTH_INFO && rounds < 4) {
                ++rounds;
                const int prompts = ssh_userauth_kbdint_getnprompts(s);
                for (int i = 0; i < prompts; ++i) {
                    char echo = 0;
                    (void)ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
                    // The password goes only to prompts that hide what is
                    // typed; one that shows it (a name, a code) gets nothing.
                    ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), echo ? "" : pw.c_str());
                }
                rc = ssh_userauth_kbdint(s, nullptr, "");
            }
            if (rc == SSH_AUTH_SUCCESS) return SignIn::SignedIn;
            if (rc == SSH_AUTH_ERROR) return std::unexpected(ssh_session_error(s));
            // After four rounds the exchange is still open, so the server isn't asked for its
            // list. If the list was unknown, ~0 stands for all methods and just the interactive
            // bit is cleared, which leaves passwords to be tried next.
            if (rc != SSH_AUTH_INFO) remaining = methods_after(s);
            else remaining = remaining.value_or(~0) & ~SSH_AUTH_METHOD_INTERACTIVE;  // a fifth round: refused
        }
        last_refused = pw;
    }
    // The password refused a third time is forgotten, so that later
    // connections (every transfer lane) don't send it again on their own.
    if (last_refused) {
        // Reached when all three attempts were used. Leaving earlier, for instance because no
        // password was given, keeps what is stored.
        const std::string account = account_text(server);
        forget_cached_password(account);
        // The keychain entry is removed just when it equals the refused password; a different one
        // stored there stays.
        if (auto stored = keychain_read(account); stored && *stored == *last_refused) keychain_remove(account);
    }
    return SignIn::NotSignedIn;
}

RemoteResult<std::shared_ptr<RemoteFs>> sftp_connect(const ServerPath& server, const std::optional<std::string>& key_file) {
    ssh_runtime();
    // Covers dialling, the handshake and the check of the server's key. Sign-in isn't held to it.
    const auto deadline = Clock::now() + milliseconds(g_connect_ms.load());
    auto fd = dial(server, deadline);
    if (!fd) return std::unexpected(fd.error());

    // From here on, an early return drops `conn`, and its destructor disconnects and frees the
    // session.
    auto conn = std::make_shared<SshConnection>();
    conn->session = ssh_new();
    if (!conn->session) {
        ::close(*fd);
        return remote_fail(RemoteErrorKind::Other, "Couldn't connect to " + server.host + ": out of memory");
    }
    ssh_session s = conn->session;
    bool no = false;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    const std::string host = bare_host(server.host);
    const std::string user = user_of(server);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
    unsigned int port = server.port;
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    set_algorithms(s);
    socket_t sock = *fd;
    ssh_options_set(s, SSH_OPTIONS_FD, &sock);
    // A send that can't go out (the server stopped taking data) gives up
    // with the request limit rather than holding the connection for good.
    long limit_seconds = 60;
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &limit_seconds);

    // Handshake and key exchange under what is left of the limit.
    ssh_set_blocking(s, 0);
    for (;;) {
        // In non-blocking mode this returns before it is done and has to be called again until it
        // gives OK or an error. The poll below keeps the loop from spinning.
        const int rc = ssh_connect(s);
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) {
            RemoteError e = ssh_session_error(s);
            e.text = fmt::format("Couldn't connect to {}: {}", server.host, e.text);
            return std::unexpected(e);
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::unexpected(timed_out(server));
        pollfd p{sock, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    }

    // The server's key, checked where the user may be asked.
    ssh_key presented = nullptr;
    if (ssh_get_server_publickey(s, &presented) != SSH_OK || !presented)
        return remote_fail(RemoteErrorKind::Other, fmt::format("Couldn't connect to {}: {}", server.host,
                                                               "the server showed no key"));
    // Shared with the checking thread, as is `refusal`: that thread may still be using both after
    // the deadline has passed and this function has returned.
    std::shared_ptr<ssh_key_struct> key(presented, [](ssh_key k) { ssh_key_free(k); });
    auto refusal = std::make_shared<KeyRefusal>();
    auto accepted = blocking<bool>([server, key, refusal] { return check_host_key(server, key.get(), *refusal); },
                                   deadline);
    if (!accepted) return std::unexpected(timed_out(server));
    if (!*accepted) {
        std::string sentence = refusal->take().value_or("Not connected: the server's identity wasn't accepted.");
        return std::unexpected(RemoteError{RemoteErrorKind::PermissionDenied, std::move(sentence), true});
    }
    // Sign-in and channel opening take any result but success as final or as a refusal, so they
    // need calls that wait until they are done.
    ssh_set_blocking(s, 1);

    auto signed_in = sftp_sign_in(s, server, key_file);
    if (!signed_in) return std::unexpected(signed_in.error());
    if (*signed_in == SignIn::NotSignedIn) {
        ssh_session_set_disconnect_message(s, "");
        ssh_disconnect(s);
        ssh_free(s);
        // Freed by hand just above, so the pointer is cleared; otherwise the destructor would free
        // the session a second time.
        conn->session = nullptr;
        return remote_fail(RemoteErrorKind::PermissionDenied,
                           fmt::format("{} didn't accept the sign-in for {}.", server.host, user));
    }

    // Sets `out` once the subsystem is running. A channel that fails partway stays with the SSH
    // session and is freed along with it.
    auto open_channel = [&](ssh_channel& out) -> RemoteResult<void> {
        ssh_channel ch = ssh_channel_new(s);
        if (!ch) return std::unexpected(ssh_session_error(s));
        if (ssh_channel_open_session(ch) != SSH_OK) return std::unexpected(ssh_session_error(s));
        if (ssh_channel_request_subsystem(ch, "sftp") != SSH_OK) return std::unexpected(ssh_session_error(s));
        out = ch;
        return {};
    };
    ssh_channel main_channel = nullptr;
    if (auto opened = open_channel(main_channel); !opened) return std::unexpected(opened.error());
    auto main = std::make_shared<sftp::Session>(conn->link, std::make_unique<SshStream>(conn, main_channel));
    auto no_service = [&](const sftp::Failure& f) {
        return remote_fail(RemoteErrorKind::Other, fmt::format("{} has no SFTP service: {}", server.host, f.wording()));
    };
    // Must come before the limits are asked for, as it notes which extensions the server offers.
    if (auto started = main->start(); !started) return no_service(started.error());
    if (main->extensions().limits)
        if (auto limits = main->ask_limits(); !limits) return no_service(limits.error());
    // Raised after the start, so the opening exchange still runs under the default limit of 10 s
    // per request.
    main->set_request_limit(milliseconds(60000));

    // The listing session, best effort.
    std::shared_ptr<sftp::Session> listing;
    ssh_channel list_channel = nullptr;
    // A server may refuse a second channel or fail to start it; `listing` then stays null and the
    // connection is used without it.
    if (open_channel(list_channel)) {
        auto second = std::make_shared<sftp::Session>(conn->link, std::make_unique<SshStream>(conn, list_channel));
        second->set_request_limit(milliseconds(60000));
        if (second->start()) listing = std::move(second);
    }

    // Just the main session is watched. Silence is judged by the link, which both sessions share.
    watch(conn->link, main);
    // Weak, so the check doesn't keep the link alive; once the link is gone, it reports the
    // connection as down.
    std::weak_ptr<sftp::Link> link = conn->link;
    auto fs = std::make_shared<SftpFs>(main, listing, conn, [link] {
        auto l = link.lock();
        return l && !l->ended;
    });
    // Dropping the connection ends it on a worker: the caller never waits.
    fs->set_release([](std::shared_ptr<sftp::Session> a, std::shared_ptr<sftp::Session> b, std::shared_ptr<void> keep) {
        Runtime& r = runtime();
        std::lock_guard guard(r.lock);
        // The references are let go inside the job, while the runtime still counts it as being
        // ended. Left to the destruction of the job object, the disconnect could come after
        // wait_for_dropped_connections had returned.
        r.drops.push_back([a = std::move(a), b = std::move(b), keep = std::move(keep)]() mutable {
            a.reset();
            b.reset();
            keep.reset();
        });
        r.work.notify_one();
    });
    return std::shared_ptr<RemoteFs>(std::move(fs));
}

// Starts no threads: the workers come up with the first call of sftp_connect or ssh_runtime.
void install_sftp_connector() {
    set_connector(RemoteKind::Sftp, [](const ServerPath& server, const std::optional<std::string>& key_file) {
        return sftp_connect(server, key_file);
    });
}

}  // namespace quill
