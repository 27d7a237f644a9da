/*
 * Carries out file operations on a server as sequences of FTP commands over a small pool of
 * signed-in control connections. ftp_connect asks for a password until the server takes one, then
 * hands the first connection to an FtpFs. From there with_connection takes an idle connection or
 * signs in anew, runs the operation, and puts the connection back only while its replies are still
 * in step. An operation may therefore run twice, and has to read every reply it asked for or mark
 * the connection out of step. Shared flags remember which optional commands (MLSD, MLST, MFMT) the
 * server turned down, so later calls go straight to the fallback.
 */
#include "fsys/ftp/ftp_fs.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <type_traits>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"

namespace quill {

namespace {

// 256 KiB for each read or write of a transfer. Progress is reported once per chunk, so this is
// also how much may pass before a stop is noticed.
constexpr std::size_t kChunk = 262144;
// Limits the connections waiting in the pool, not those in use: more may be open at once, and the
// surplus is closed when it comes back.
constexpr std::size_t kIdleKept = 3;
// The conventional anonymous password: it only says "a guest".
constexpr std::string_view kAnonymousPassword = "guestuser@";

RemoteError stopped_error() { return RemoteError{RemoteErrorKind::Interrupted, "stopped"}; }

// The text "login" is a marker for is_login_refusal, not words for the user. The two must stay
// alike, or ftp_connect would give up on a wrong password instead of asking again.
RemoteError login_refused() { return RemoteError{RemoteErrorKind::PermissionDenied, "login"}; }

bool is_login_refusal(const RemoteError& e) { return e.kind == RemoteErrorKind::PermissionDenied && e.text == "login"; }

RemoteError sign_in_refused(const ServerPath& server) {
    return RemoteError{RemoteErrorKind::PermissionDenied, fmt::format("{} didn't accept the sign-in.", server.host)};
}

// The text after the reply code: "213 1234" → "1234".
std::string_view reply_argument(const FtpReply& reply) {
    // Skips three digits and the separator after them. A bare "213" has nothing behind its code
    // and gives an empty text.
    std::string_view line = reply.last();
    return trim(line.size() > 4 ? line.substr(4) : std::string_view(), " \t\r\n");
}

// The number a reply gives after its code ("213 1234"), or none.
std::optional<std::uint64_t> reply_number(const FtpReply& reply) {
    const std::string_view digits = reply_argument(reply);
    // Nineteen digits always fit in 64 bits (the largest is just under 10^19, the limit about 1.8
    // × 10^19), so anything longer is refused before it is parsed.
    if (digits.size() > 19) return std::nullopt;
    return parse_decimal(digits);
}

// The folder of `257 "/a ""b"" c" is the current directory`.
std::optional<std::string> pwd_folder(std::string_view line) {
    const auto open = line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string folder;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        // A doubled quote stands for one quote inside the name, a single one ends it: "/a ""b"" c"
        // in quotes gives /a "b" c. The extra step of i passes over the second quote of a pair.
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                folder += '"';
                ++i;
                continue;
            }
            // A folder that isn't absolute is of no use as a starting place; ftp_connect then
            // keeps "/".
            if (folder.empty() || folder.front() != '/') return std::nullopt;
            return folder;
        }
        folder += line[i];
    }
    return std::nullopt;
}

// Parent folder and name of a server path, the folder "/" where there is
// none: "/a/b" → "/a", "b"; "/b" → "/", "b"; "/" → "/", "".
std::pair<std::string, std::string> split_parent(const std::string& path) {
    // The parts are copied into strings of their own, so the result doesn't depend on how long
    // path lives.
    const std::string_view folder = parent(path);
    return {folder.empty() ? std::string("/") : std::string(folder), std::string(name(path))};
}

bool connection_lost(const RemoteError& e) {
    using K = RemoteErrorKind;
    // The kinds that mean the connection itself went away. with_connection pairs this with the
    // count of replies read to tell a connection that died while idle from one that failed midway.
    return e.kind == K::ConnectionReset || e.kind == K::BrokenPipe || e.kind == K::ConnectionAborted ||
           e.kind == K::NotConnected || e.kind == K::UnexpectedEof;
}

bool keeps_connection(RemoteErrorKind kind) {
    // Kinds a server gives as an ordinary refusal, after which it waits for the next command. A
    // local error can have the same kind (a sink refused by its disk), so with_connection asks
    // out_of_step() first.
    return kind == RemoteErrorKind::NotFound || kind == RemoteErrorKind::PermissionDenied ||
           kind == RemoteErrorKind::AlreadyExists;
}

// A command the server doesn't know or won't take with those arguments
// (500, 501, 502, 504): it answered in step, and the connection serves on.
bool not_understood(const FtpFailure& failure) {
    return !failure.passed && (failure.code == 500 || failure.code == 501 || failure.code == 502 || failure.code == 504);
}

// Paths are joined to commands as they are, so each operation asks ftp_sendable before it builds a
// line and gives this error for what can't go into one.
std::unexpected<RemoteError> unsendable() { return std::unexpected(ftp_unsendable_error()); }

}  // namespace

RemoteError ftp_error(const FtpFailure& failure) {
    // A failure that carries a ready error, such as a local read error or a stop, goes through as
    // it is; the reply code is looked at only without one.
    if (failure.passed) return *failure.passed;
    const std::string text(trim(failure.text, " \t\r\n"));
    // Servers use 550 for several reasons, so the wording decides: "550 Permission denied" becomes
    // PermissionDenied, "550 No such file" becomes NotFound. NotFound is also the result for
    // wording that isn't recognised. The lowercase copy serves only the search; the error keeps
    // the server's own text.
    if (failure.code == 550) {
        const std::string low = unicode_lower(text);
        if (low.find("permission") != std::string::npos) return RemoteError{RemoteErrorKind::PermissionDenied, text};
        if (speaks_of_existing_item(low)) return RemoteError{RemoteErrorKind::AlreadyExists, text};
        return RemoteError{RemoteErrorKind::NotFound, text};
    }
    return error_from_text(text);
}

RemoteError ftp_tls_error(const ServerPath& server, const FtpFailure& failure) {
    RemoteError converted = ftp_error(failure);
    // Recognised by the word alone, as the failure has no kind of its own for it. Other failures
    // come back as ftp_error made them.
    if (converted.text.find("certificate") == std::string::npos) return converted;
    return RemoteError{RemoteErrorKind::PermissionDenied,
                       fmt::format("{}'s certificate isn't one your system trusts ({}). If it's your own server, add "
                                   "its certificate to the system's trusted certificates.",
                                   server.host, converted.text)};
}

namespace {

// The servers (host and port) that took no TLS version older than 1.3.
struct NewestTlsOnly {
    // Guards the set, which is shared by all connections of the program and may be used from
    // several threads at once.
    std::mutex lock;
    std::set<std::string> servers;
};
NewestTlsOnly& newest_tls_only() {
    // Never freed, so a thread still signing in while the program exits doesn't meet a destroyed
    // set.
    static auto* known = new NewestTlsOnly();
    return *known;
}
// The line break keeps host and port apart in the key, so each port of a host is remembered
// separately.
std::string tls_key(const ServerPath& server) { return fmt::format("{}\n{}", server.host, server.port); }

RemoteResult<std::unique_ptr<FtpControl>> sign_in_once(const ServerPath& server, const std::string& password,
                                                       bool up_to_tls13, bool* version_refused);

}  // namespace

RemoteResult<std::unique_ptr<FtpControl>> ftp_sign_in(const ServerPath& server, const std::string& password) {
    bool tls13 = false;
    {
        // Held only for the lookup. Signing in waits on the network, and other threads must not
        // wait with it.
        std::lock_guard guard(newest_tls_only().lock);
        tls13 = newest_tls_only().servers.contains(tls_key(server));
    }
    bool refused = false;
    auto signed_in = sign_in_once(server, password, tls13, &refused);
    // A second attempt is made in one case: the first was limited to older versions and failed
    // because of the version. Success, any other failure, or a first attempt that already allowed
    // TLS 1.3 is final.
    if (signed_in || tls13 || !refused) return signed_in;
    // A server that takes only TLS 1.3 is reached with it, from now on at once.
    {
        std::lock_guard guard(newest_tls_only().lock);
        // Noted before the retry, so later sign-ins begin with TLS 1.3 even if this one then fails
        // for another reason, such as a wrong password.
        newest_tls_only().servers.insert(tls_key(server));
    }
    return sign_in_once(server, password, true, nullptr);
}

namespace {

RemoteResult<std::unique_ptr<FtpControl>> sign_in_once(const ServerPath& server, const std::string& password,
                                                       bool up_to_tls13, bool* version_refused) {
    // An IPv6 host is written in brackets, which the resolver doesn't take: "[::1]" becomes "::1".
    // The bare name also goes to the TLS handshake, while messages keep server.host as given.
    std::string name = server.host;
    while (!name.empty() && name.front() == '[') name.erase(0, 1);
    while (!name.empty() && name.back() == ']') name.pop_back();
    // Without a user name the sign-in is anonymous, and the password handed in is ignored.
    const std::string user = server.user.empty() ? std::string("anonymous") : server.user;
    const std::string secret = server.user.empty() ? std::string(kAnonymousPassword) : password;
    if (!ftp_sendable(user) || !ftp_sendable(secret)) return unsendable();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    // The resolver returns its own error codes, not errno values. Only EAI_SYSTEM points to errno,
    // which is read at once before another call can change it.
    if (const int failed = getaddrinfo(name.c_str(), port.c_str(), &hints, &found); failed != 0) {
        if (failed == EAI_NONAME || failed == EAI_NODATA)
            return remote_fail(RemoteErrorKind::NotFound, host_not_found_text(server.host));
        if (failed == EAI_SYSTEM) return std::unexpected(error_from_errno(errno, std::strerror(errno)));
        return remote_fail(RemoteErrorKind::Other, gai_strerror(failed));
    }
    if (!found) return remote_fail(RemoteErrorKind::NotFound, host_not_found_text(server.host));
    // The address is copied out so that the resolver's list can be freed before connecting.
    // sockaddr_storage has room for IPv4 and IPv6 alike. The first address found is the one tried.
    sockaddr_storage address{};
    const socklen_t length = found->ai_addrlen;
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);

    auto socket = FtpSocket::connect(address, length);
    // A failure with a connect error number gets a text naming host and port; other socket
    // failures go through the general conversion.
    if (!socket && socket.error().connect_errno)
        return std::unexpected(connect_error(server.host, server.port, socket.error().connect_errno));
    if (!socket) return std::unexpected(ftp_error(socket.error()));
    auto control = std::make_unique<FtpControl>(std::move(*socket));

    const bool tls = server.kind == RemoteKind::Ftps;
    // Port 990 means TLS from the first byte: the handshake comes before the welcome. On another
    // port, 21 for example, an FTPS server first greets in plain text and is then asked to change
    // over with AUTH TLS.
    const bool implicit = tls && server.port == 990;
    // Has to run before the return, since the answer is kept in control, which goes away with this
    // function. A null pointer means the caller doesn't want to know.
    auto refused_version = [&] {
        if (version_refused) *version_refused = control->tls_version_refused();
    };
    if (implicit) {
        auto config = ftp_tls_config(up_to_tls13);
        if (!config) return std::unexpected(config.error());
        if (auto started = control->start_tls(*config, name); !started) {
            refused_version();
            return std::unexpected(ftp_tls_error(server, started.error()));
        }
    }
    // A 120 says the server will be ready later, and its 220 follows on the same connection, so
    // reading goes on until another code comes.
    auto welcome = control->read_reply();
    while (welcome && welcome->code == 120) welcome = control->read_reply();
    // Turns a reply that arrived but isn't a welcome, such as 421, into a failure, so that one
    // check below handles both cases.
    if (welcome && welcome->code != 220) welcome = std::unexpected(FtpFailure{std::nullopt, welcome->code, welcome->last()});
    if (!welcome) return std::unexpected(implicit ? ftp_tls_error(server, welcome.error()) : ftp_error(welcome.error()));
    if (tls && !implicit) {
        auto config = ftp_tls_config(up_to_tls13);
        if (!config) return std::unexpected(config.error());
        // A server that refuses AUTH TLS ends the sign-in here. There is no way on without TLS, so
        // the user name and password aren't sent in plain text.
        if (auto asked = control->command("AUTH TLS", {234}); !asked)
            return std::unexpected(ftp_tls_error(server, asked.error()));
        if (auto started = control->start_tls(*config, name); !started) {
            refused_version();
            return std::unexpected(ftp_tls_error(server, started.error()));
        }
    }

    // A 230 straight after USER means no password is needed, and PASS is skipped; 331 asks for
    // one. PASS also accepts 202, which says the command wasn't needed.
    auto answered = control->command("USER " + user, {230, 331});
    if (answered && answered->code == 331) answered = control->command("PASS " + secret, {230, 202});
    if (!answered) {
        // A 530 to either command becomes the marker error, which lets ftp_connect ask for another
        // password.
        if (answered.error().code == 530) return std::unexpected(login_refused());
        return std::unexpected(ftp_error(answered.error()));
    }
    if (tls) {
        // PBSZ has to come before PROT; 0 is the value used with TLS. protect_data() waits for the
        // 200 to PROT P, so that both ends start to encrypt data connections at the same point.
        if (auto size = control->command("PBSZ 0", {200}); !size) return std::unexpected(ftp_error(size.error()));
        if (auto prot = control->command("PROT P", {200}); !prot) return std::unexpected(ftp_error(prot.error()));
        control->protect_data();
    }
    // Sets binary transfer, as text mode would change line ends and make sizes and offsets wrong.
    // It holds for the life of the connection, so connections taken from the pool don't ask again.
    if (auto type = control->command("TYPE I", {200}); !type) {
        RemoteError e = ftp_error(type.error());
        if (e.text.find("certificate") != std::string::npos) return std::unexpected(ftp_tls_error(server, type.error()));
        return std::unexpected(std::move(e));
    }
    return control;
}

}  // namespace

RemoteResult<std::shared_ptr<FtpFs>> ftp_connect(const ServerPath& server) {
    std::optional<std::string> refused;
    // Goes round once per password tried and ends with a connection, with an error other than a
    // refused sign-in, or when no password is given.
    for (;;) {
        std::string password;
        if (!server.user.empty()) {
            // refused is empty the first time and then holds the password the server just turned
            // down, so password_for can tell a repeat from a first question.
            auto given = password_for(server, refused);
            if (!given) return remote_fail(RemoteErrorKind::PermissionDenied, "Not connected: no password was given.");
            password = std::move(*given);
        }
        auto first = ftp_sign_in(server, password);
        if (!first) {
            if (!is_login_refusal(first.error())) return std::unexpected(std::move(first.error()));
            // An anonymous sign-in has no password to ask for, so going round again would only
            // repeat the same attempt.
            if (server.user.empty()) return std::unexpected(sign_in_refused(server));
            refused = password;
            continue;
        }
        std::string start = "/";
        // Where the server puts the user after signing in. It isn't essential: a refusal or an
        // answer without a readable folder leaves "/".
        if (auto pwd = (*first)->command("PWD", {257}))
            if (auto folder = pwd_folder(pwd->last())) start = std::move(*folder);
        // The password stays with the FtpFs because with_connection needs it to open further
        // connections later.
        return std::make_shared<FtpFs>(server, std::move(password), std::move(start), std::move(*first));
    }
}

FtpFs::FtpFs(ServerPath server, std::string password, std::string start_folder, std::unique_ptr<FtpControl> first)
    : server_(std::move(server)), password_(std::move(password)), start_folder_(std::move(start_folder)) {
    // Without a first connection the pool starts empty, and the first operation signs in by
    // itself.
    if (first) idle_.push_back(std::move(first));
}

FtpFs::~FtpFs() = default;

std::unique_ptr<FtpControl> FtpFs::take_idle() {
    std::lock_guard guard(idle_lock_);
    if (idle_.empty()) return nullptr;
    // Takes the connection given back last, the one that has waited least and is least likely to
    // have met the server's idle time-out.
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return c;
}

void FtpFs::give_back(std::unique_ptr<FtpControl> connection) {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released first and a slow close doesn't hold up other threads.
    std::unique_ptr<FtpControl> closed;  // closed after the lock is let go
    std::lock_guard guard(idle_lock_);
    if (idle_.size() < kIdleKept)
        idle_.push_back(std::move(connection));
    else
        closed = std::move(connection);
}

std::size_t FtpFs::idle_connections() {
    std::lock_guard guard(idle_lock_);
    return idle_.size();
}

template <class T, class Op>
RemoteResult<T> FtpFs::with_connection(Op&& op) {
    // At most two rounds: both retries below ask for attempt 0. op is called again from its start,
    // so what it changes outside itself must bear a second run, as in rename_and_send.
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<FtpControl> c = take_idle();
        const bool waited_idle = c != nullptr;
        if (!c) {
            auto opened = ftp_sign_in(server_, password_);
            if (!opened) {
                // Makes is_alive() answer false. A failed operation alone doesn't do this, as a
                // new sign-in may still work.
                broken_.store(true, std::memory_order_relaxed);
                // The marker text must not reach the user. No new password is asked for here; that
                // happens only in ftp_connect.
                if (is_login_refusal(opened.error())) return std::unexpected(sign_in_refused(server_));
                return std::unexpected(std::move(opened.error()));
            }
            c = std::move(*opened);
        }
        // Taken before the operation so that a failure can be told apart: an unchanged count means
        // the server answered nothing on this run.
        const std::uint64_t replies_before = c->replies_read();
        FtpResult<T> result = op(*c);
        if (result) {
            give_back(std::move(c));
            // With T as void there is no value to move out, and the other branch wouldn't compile.
            if constexpr (std::is_void_v<T>)
                return {};
            else
                return std::move(*result);
        }
        // Its TLS sessions used up, the connection goes and a new one,
        // with sessions of its own, does the whole operation.
        if (c->sessions_spent() && attempt == 0) continue;
        RemoteError error = ftp_error(result.error());
        // A connection that waited idle may have been closed by the server
        // meanwhile (its idle time-out, answered 421 or by a silent close):
        // nothing reached the server yet, so a fresh one tries once more.
        const bool stale = (connection_lost(error) && c->replies_read() == replies_before) ||
                           (result.error().code == 421 && c->replies_read() == replies_before + 1);
        // With 12 replies read beforehand, a reset while the count is still 12, or a 421 that
        // makes it 13, is stale and gets a second try. A reset at 13 means the server had begun to
        // answer, so repeating could do something twice. A connection opened in this round isn't
        // retried.
        if (waited_idle && attempt == 0 && stale) continue;
        // After any other failure c isn't given back, and the connection closes when it goes out
        // of scope.
        if (!c->out_of_step() && (keeps_connection(error.kind) || not_understood(result.error())))
            give_back(std::move(c));
        return std::unexpected(std::move(error));
    }
}

// A machine listing calls a FIFO, socket or device an empty "file" on
// some servers (ProFTPD), and sending one makes the server wait on it:
// where such a file is listed, the long listing, whose mode letters tell,
// is read too.
void FtpFs::mark_specials(const std::string& folder, std::vector<FtpRecord>& records) {
    // Spares the second listing for folders without an empty file, as only those could be hiding a
    // special item.
    const bool any_empty = std::any_of(records.begin(), records.end(), [](const FtpRecord& r) {
        return r.type == FtpRecord::Type::File && r.size == 0 && !r.names_the_folder;
    });
    if (!any_empty) return;
    // Goes directly to LIST rather than through list_records, which would call this method again.
    // If it fails, the records stay as the machine listing gave them.
    auto long_form = list_lines(folder);
    if (!long_form) return;
    for (const FtpRecord& l : *long_form) {
        if (l.type != FtpRecord::Type::Special) continue;
        // Compared by last component, since a listing may give whole paths. A file with a size
        // above 0 keeps its type even if the names match.
        for (FtpRecord& r : records)
            if (r.type == FtpRecord::Type::File && r.size == 0 && last_component(r.name) == last_component(l.name))
                r.type = FtpRecord::Type::Special;
    }
}

RemoteResult<std::vector<FtpRecord>> FtpFs::list_records(const std::string& folder) {
    if (!ftp_sendable(folder)) return unsendable();
    // The flag is read and written without ordering, as nothing else depends on it. Two threads
    // may both find MLSD missing; that costs one refused command more.
    if (use_mlsd_.load(std::memory_order_relaxed)) {
        auto lines = with_connection<std::vector<std::string>>(
            [&](FtpControl& c) { return c.read_listing("MLSD " + folder); });
        if (lines) {
            std::vector<FtpRecord> records;
            records.reserve(lines->size());
            // Lines the parser can't read are left out and don't fail the listing.
            for (const std::string& line : *lines)
                if (auto r = parse_machine_line(line)) records.push_back(std::move(*r));
            mark_specials(folder, records);
            return records;
        }
        // These two speak of the folder, not of the command, so LIST would fare no better and MLSD
        // stays in use.
        if (lines.error().kind == RemoteErrorKind::NotFound || lines.error().kind == RemoteErrorKind::PermissionDenied)
            return std::unexpected(std::move(lines.error()));
        // Any other failure turns MLSD off for this FtpFs, and the same call goes on with LIST.
        use_mlsd_.store(false, std::memory_order_relaxed);
    }
    return list_lines(folder);
}

RemoteResult<std::vector<FtpRecord>> FtpFs::list_lines(const std::string& folder) {
    auto lines =
        with_connection<std::vector<std::string>>([&](FtpControl& c) { return c.read_listing("LIST " + folder); });
    if (!lines) return std::unexpected(std::move(lines.error()));
    // LIST lines of recent items usually carry no year, so the parser needs the present time to
    // place them. Taking it once gives all lines of a listing the same reference.
    const std::time_t now = std::time(nullptr);
    std::vector<FtpRecord> records;
    records.reserve(lines->size());
    for (const std::string& line : *lines)
        if (auto r = parse_list_line(line, now)) records.push_back(std::move(*r));
    return records;
}

RemoteResult<std::vector<RemoteEntry>> FtpFs::list(const std::string& folder) {
    auto records = list_records(folder);
    if (!records) return std::unexpected(std::move(records.error()));
    std::vector<RemoteEntry> entries;
    entries.reserve(records->size());
    for (const FtpRecord& r : *records) {
        // The listed folder itself, its parent and names that can't be a
        // single item would lead a walk in circles or out of the folder.
        if (r.names_the_folder) continue;
        // Some servers list whole paths: "/pub/a.txt" gives "a.txt".
        const std::string_view name = last_component(r.name);
        if (!usable_entry_name(name)) continue;
        entries.push_back(RemoteEntry{std::string(name), ftp_meta(r)});
    }
    return entries;
}

RemoteResult<RemoteMeta> FtpFs::stat(const std::string& path) {
    // The root has no name to look for in a parent folder, so it is answered without asking the
    // server.
    if (path == "/") return RemoteMeta{.is_dir = true};
    if (!ftp_sendable(path)) return unsendable();
    // A server that knows MLST says "550" of a name that isn't there: that
    // answer stands. One that doesn't know the command isn't asked again,
    // and is asked after the one name instead.
    if (use_mlst_.load(std::memory_order_relaxed)) {
        bool unknown = false;
        // The result has three states: a reply with facts, an empty optional when the server says
        // the item isn't there, and a failure. The first two count as success, so with_connection
        // keeps the connection.
        auto facts = with_connection<std::optional<FtpReply>>([&](FtpControl& c) -> FtpResult<std::optional<FtpReply>> {
            auto reply = c.command("MLST " + path, {250});
            if (reply) return std::optional<FtpReply>(std::move(*reply));
            // The kind is checked besides the code, since a 550 may also speak of permission, and
            // that doesn't prove the item is missing.
            if (reply.error().code == 550 && ftp_error(reply.error()).kind == RemoteErrorKind::NotFound)
                return std::optional<FtpReply>();
            // Not a command this server knows (500, 502): the connection stays.
            if (!reply.error().passed && (reply.error().code == 500 || reply.error().code == 502)) {
                // The empty reply has no lines, so the check for three lines below fails and the
                // lookup goes on by name.
                unknown = true;
                return std::optional<FtpReply>(FtpReply{});
            }
            return std::unexpected(reply.error());
        });
        if (unknown) use_mlst_.store(false, std::memory_order_relaxed);
        if (facts && !*facts) return remote_fail(RemoteErrorKind::NotFound, "no such file");
        // An MLST answer has an opening line, the facts on a line of their own and a closing line.
        // The facts are at index 1, indented by a space that is trimmed off.
        if (facts && (*facts)->lines.size() >= 3) {
            if (auto r = parse_machine_line(trim((*facts)->lines[1], " \t\r\n"))) return ftp_meta(*r);
        }
    }
    auto named = stat_by_name(path);
    if (!named) return std::unexpected(std::move(named.error()));
    // An empty result isn't a failure: the name couldn't be settled by commands, or it is a
    // folder, and the parent's listing gives its facts.
    if (*named) return std::move(**named);
    const auto [parent, name] = split_parent(path);
    auto records = list_records(parent);
    if (!records) return std::unexpected(std::move(records.error()));
    for (const FtpRecord& r : *records)
        if (!r.names_the_folder && last_component(r.name) == name) return ftp_meta(r);
    return remote_fail(RemoteErrorKind::NotFound, "no such file");
}

RemoteResult<std::optional<RemoteMeta>> FtpFs::stat_by_name(const std::string& path) {
    return with_connection<std::optional<RemoteMeta>>([&](FtpControl& c) -> FtpResult<std::optional<RemoteMeta>> {
        auto size = c.command("SIZE " + path, {213});
        if (!size) {
            // A failure without a reply ends the lookup, as the connection can't be asked anything
            // more.
            if (size.error().passed) return std::unexpected(size.error());
            // SIZE answers only for files: what it refuses is a folder when
            // the server enters it, and not there when it says 550 to that
            // too; a server without CWD leaves it to the listing.
            if (size.error().code != 550) return std::optional<RemoteMeta>();
            // The connection keeps this working folder when it goes back to the pool, so the paths
            // given to later commands have to be absolute.
            auto entered = c.command("CWD " + path, {250});
            if (entered) return std::optional<RemoteMeta>();
            if (entered.error().passed) return std::unexpected(entered.error());
            if (entered.error().code != 550) return std::optional<RemoteMeta>();
            // Built as a ready NotFound error with no code, so ftp_error passes it on unchanged
            // and the connection is kept.
            return std::unexpected(FtpFailure{RemoteError{RemoteErrorKind::NotFound, "no such file"}, 0, {}});
        }
        RemoteMeta meta;
        // A 213 whose number can't be read still proves that the file exists, so it is reported
        // with size 0.
        meta.size = reply_number(*size).value_or(0);
        auto when = c.command("MDTM " + path, {213});
        // A refused MDTM only leaves the time unset; losing the connection fails the whole lookup.
        if (!when && when.error().passed) return std::unexpected(when.error());
        if (when)
            if (auto t = parse_ftp_time(reply_argument(*when)); t && *t > 0) meta.modified = *t;
        return std::optional<RemoteMeta>(meta);
    });
}

RemoteResult<std::string> FtpFs::read_link(const std::string& path) {
    const auto [parent, name] = split_parent(path);
    // The item's record: none, a link with its target, or a link whose
    // record names no target (empty).
    auto link_target = [&name](const std::vector<FtpRecord>& records) -> std::optional<std::string> {
        // The first record with the name decides. If it isn't a link the search stops, giving
        // none, as when the name isn't there at all.
        for (const FtpRecord& r : records) {
            if (r.names_the_folder || last_component(r.name) != name) continue;
            if (r.type == FtpRecord::Type::Link) return r.target;
            break;
        }
        return std::nullopt;
    };
    auto records = list_records(parent);
    if (!records) return std::unexpected(std::move(records.error()));
    auto target = link_target(*records);
    // MLSD's "type=OS.unix=symlink" doesn't say where the link points; the
    // LIST line of the same item does ("name -> target").
    if (target && target->empty() && use_mlsd_.load(std::memory_order_relaxed))
        if (auto lines = list_lines(parent)) target = link_target(*lines);
    // A missing item, an item that is no link and a link without a known target all end in the
    // same Unsupported error.
    if (target && !target->empty()) return *target;
    return remote_fail(RemoteErrorKind::Unsupported, "This server doesn't say where the link points.");
}

RemoteResult<void> FtpFs::make_folder(const std::string& path) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        // Servers mostly answer 550 for a folder that is already there, so whether the caller sees
        // AlreadyExists or NotFound depends on the wording ftp_error finds.
        if (auto r = c.command("MKD " + path, {257}); !r) return std::unexpected(r.error());
        return {};
    });
}

RemoteResult<void> FtpFs::remove_folder(const std::string& path) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        if (auto r = c.command("RMD " + path, {250}); !r) return std::unexpected(r.error());
        return {};
    });
}

RemoteResult<void> FtpFs::remove_file(const std::string& path) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        if (auto r = c.command("DELE " + path, {250}); !r) return std::unexpected(r.error());
        return {};
    });
}

RemoteResult<void> FtpFs::rename(const std::string& from, const std::string& to) {
    if (!ftp_sendable(from) || !ftp_sendable(to)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        // Both in one round trip: a server answers an RNTO whose RNFR it
        // refused with 503, and renames nothing.
        if (auto sent = c.send("RNFR " + from); !sent) return std::unexpected(sent.error());
        // RNFR is already on its way and its reply unread. Without the mark, the next operation on
        // this connection would take that reply for its own.
        if (auto sent = c.send("RNTO " + to); !sent) {
            c.mark_out_of_step();
            return std::unexpected(sent.error());
        }
        // Both replies are read before either is judged. Returning at a refused RNFR would leave
        // the answer to RNTO waiting in the connection.
        auto first = c.read_reply();
        if (!first) {
            c.mark_out_of_step();
            return std::unexpected(first.error());
        }
        auto second = c.read_reply();
        if (!second) {
            c.mark_out_of_step();
            return std::unexpected(second.error());
        }
        // The first refusal is reported, as it holds the reason: with 550 for RNFR and 503 for
        // RNTO, the 503 is only a consequence.
        if (first->code != 350) return std::unexpected(FtpFailure{std::nullopt, first->code, first->last()});
        if (second->code != 250) return std::unexpected(FtpFailure{std::nullopt, second->code, second->last()});
        return {};
    });
}

RemoteResult<void> FtpFs::download(const std::string& path, ByteSink& sink, const ProgressFn& progress) {
    return download_from(path, 0, sink, progress);
}

RemoteResult<void> FtpFs::download_from(const std::string& path, std::uint64_t offset, ByteSink& sink,
                                        const ProgressFn& progress) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        // REST applies to the transfer that follows it, so it is sent just before RETR, and not at
        // all for a download from the start.
        if (offset != 0) {
            auto rest = c.command(fmt::format("REST {}", offset), {350});
            if (!rest) {
                if (rest.error().passed) return std::unexpected(rest.error());
                // A refused REST is always given as Unsupported, whatever its text, so the caller
                // can tell that carrying on isn't possible from a missing file.
                return ftp_passed(RemoteError{RemoteErrorKind::Unsupported, ftp_error(rest.error()).text});
            }
        }
        auto data = c.start_transfer("RETR " + path);
        if (!data) return std::unexpected(data.error());
        std::vector<std::byte> buffer(kChunk);
        std::optional<FtpFailure> failed;
        for (;;) {
            auto got = data->read_chunk(buffer);
            if (!got) {
                failed = got.error();
                break;
            }
            // Zero bytes mean the data connection ended. That alone doesn't prove the file is
            // complete; the reply read by finish_transfer() does.
            if (*got == 0) break;
            if (auto written = sink.write(std::span(buffer.data(), *got)); !written) {
                failed = FtpFailure{written.error(), 0, {}};
                break;
            }
            // Progress is given the size of this chunk, not a running total, and false from it
            // stops the transfer. The chunk has already been written to the sink by then.
            if (progress && !progress(*got)) {
                failed = FtpFailure{stopped_error(), 0, {}};
                break;
            }
        }
        if (failed) {
            // The server may still be sending, and its closing reply isn't waited for. The mark
            // keeps the connection out of the pool, where that late reply would be taken for
            // another command's.
            data->abort();
            c.mark_out_of_step();
            return std::unexpected(std::move(*failed));
        }
        data->close();
        if (auto done = c.finish_transfer(); !done) return std::unexpected(done.error());
        return {};
    });
}

RemoteResult<void> FtpFs::upload(const std::string& path, ByteSource& source, std::uint64_t length,
                                 const ProgressFn& progress) {
    return upload_from(path, 0, source, length, progress);
}

// The length is left unnamed because it isn't used: the upload ends where the source does.
RemoteResult<void> FtpFs::upload_from(const std::string& path, std::uint64_t offset, ByteSource& source,
                                      std::uint64_t, const ProgressFn& progress) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>(
        [&](FtpControl& c) { return send_file(c, path, offset, source, progress, nullptr, std::nullopt); });
}

FtpResult<void> FtpFs::send_file(FtpControl& c, const std::string& path, std::uint64_t offset, ByteSource& source,
                                 const ProgressFn& progress, std::uint64_t* sent_bytes,
                                 std::optional<FtpSocket> opened) {
    if (offset != 0) {
        // APPE adds at the end of whatever the server holds: carry on
        // only when that end is where this upload stands.
        const auto [folder, name] = split_parent(path);
        auto size = c.command("SIZE " + path, {213});
        if (!size && size.error().passed) return std::unexpected(size.error());
        const std::optional<std::uint64_t> held = size ? reply_number(*size) : std::nullopt;
        // With an offset of 1000 the server has to hold exactly 1000 bytes; at 900, or when it
        // doesn't tell a size, appending would leave a gap or a repeat, so nothing is sent.
        if (!held || *held != offset)
            return ftp_passed(RemoteError{
                RemoteErrorKind::Unsupported,
                fmt::format("The server's part of {} doesn't end where the upload would carry on.", name)});
    }
    const std::string line = (offset == 0 ? "STOR " : "APPE ") + path;
    // A socket handed in was already connected from an EPSV reply, which saves a round trip.
    // Otherwise start_transfer arranges the data connection itself.
    auto data = opened ? c.start_transfer_on(std::move(*opened), line) : c.start_transfer(line);
    if (!data) return std::unexpected(data.error());
    std::vector<std::byte> buffer(kChunk);
    for (;;) {
        // Read errors, write errors and a stop all set this and meet at the one place below that
        // cuts the transfer off.
        std::optional<FtpFailure> failed;
        auto got = source.read(buffer);
        if (!got) {
            failed = FtpFailure{got.error(), 0, {}};
        } else if (*got == 0) {
            // Closing the data connection is how the server learns that the file is complete, so
            // it comes before waiting for the closing reply. The other order would leave both
            // sides waiting.
            data->close();
            if (auto done = c.finish_transfer(); !done) return std::unexpected(done.error());
            return {};
        } else if (auto sent = data->write_all(std::span<const std::byte>(buffer.data(), *got)); !sent) {
            failed = sent.error();
        } else {
            // Counts a chunk only once it was written in full; send_and_settle adds the total to
            // the offset to get the file's size.
            if (sent_bytes) *sent_bytes += *got;
            if (progress && !progress(*got)) failed = FtpFailure{stopped_error(), 0, {}};
        }
        if (failed) {
            // Cut off so that the server can't take the part for the whole.
            data->abort();
            c.mark_out_of_step();
            return std::unexpected(std::move(*failed));
        }
    }
}

FtpResult<std::optional<RemoteMeta>> FtpFs::send_and_settle(FtpControl& c, const std::string& path,
                                                             std::uint64_t offset, ByteSource& source,
                                                             const ProgressFn& progress,
                                                             std::optional<std::uint32_t> mode, std::int64_t time,
                                                             std::optional<FtpSocket> opened) {
    std::uint64_t sent_bytes = 0;
    if (auto sent = send_file(c, path, offset, source, progress, &sent_bytes, std::move(opened)); !sent)
        return std::unexpected(sent.error());
    // No stamp when there is no time to set, when the server was found not to know MFMT, or when
    // the time can't be written in FTP's form.
    const std::optional<std::string> stamp =
        time > 0 && use_mfmt_.load(std::memory_order_relaxed) ? format_ftp_time(time) : std::nullopt;
    // The transfer's 226 says the server holds every byte sent, and MFMT's
    // reply the time it gave the file ("213 Modify=…; path"): the file's
    // facts without a look, where both came. Otherwise MLST asks for them.
    // The server answers in the order it was asked: each reply is read,
    // whatever it says, so that the connection stays in step; a mode
    // refused is left for the facts to tell.
    std::vector<std::string> asked;
    // The mask keeps the permission bits and drops the file type: 0100644 is sent as 644, in octal
    // digits.
    if (mode) asked.push_back(fmt::format("SITE CHMOD {:o} {}", *mode & 07777, path));
    if (stamp) asked.push_back(fmt::format("MFMT {} {}", *stamp, path));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (auto out = c.send(asked[i]); !out) {
            // If the first send fails no reply is outstanding. From the second on, an earlier
            // command's answer is still unread.
            if (i > 0) c.mark_out_of_step();
            return std::unexpected(out.error());
        }
    }
    std::optional<RemoteMeta> meta;
    for (const std::string& line : asked) {
        auto reply = c.read_reply();
        if (!reply) {
            c.mark_out_of_step();
            return std::unexpected(reply.error());
        }
        // Replies come in the order of asked, so line tells which command this one belongs to. The
        // one to SITE CHMOD is read and passed over.
        if (!line.starts_with("MFMT")) continue;
        if (reply->code == 500 || reply->code == 502) use_mfmt_.store(false, std::memory_order_relaxed);
        if (reply->code != 213) continue;
        std::string_view given = reply_argument(*reply);
        if (!given.starts_with("Modify=")) continue;
        given.remove_prefix(7);
        // The time ends at the semicolon: "Modify=T; /a" is left as "T; /a" after the prefix and
        // gives T. Without a semicolon the whole rest is tried. The size needs no question: 1000
        // bytes held before and 500 sent make 1500.
        if (auto t = parse_ftp_time(given.substr(0, given.find(';'))); t && *t > 0)
            meta = RemoteMeta{.size = offset + sent_bytes, .modified = *t};
    }
    // An empty result tells the caller to look the file up itself; where MLST is known to be
    // missing, that happens without asking for it again.
    if (meta || !use_mlst_.load(std::memory_order_relaxed)) return meta;
    auto reply = c.command("MLST " + path, {250});
    if (reply && reply->lines.size() >= 3)
        if (auto r = parse_machine_line(trim(reply->lines[1], " \t\r\n"))) meta = ftp_meta(*r);
    if (!reply && reply.error().passed) return std::unexpected(reply.error());
    // Not asked again of a server that doesn't know it.
    if (!reply && (reply.error().code == 500 || reply.error().code == 502))
        use_mlst_.store(false, std::memory_order_relaxed);
    return meta;
}

RemoteResult<RemoteMeta> FtpFs::upload_and_settle(const std::string& path, std::uint64_t offset, ByteSource& source,
                                                  std::uint64_t, const ProgressFn& progress,
                                                  std::optional<std::uint32_t> mode, std::int64_t time,
                                                  std::unique_ptr<OpenedUpload>) {
    if (!ftp_sendable(path)) return unsendable();
    auto facts = with_connection<std::optional<RemoteMeta>>([&](FtpControl& c) {
        return send_and_settle(c, path, offset, source, progress, mode, time, std::nullopt);
    });
    if (!facts) return std::unexpected(std::move(facts.error()));
    // Runs after with_connection has returned, so the lookup can reuse the connection just given
    // back.
    if (*facts) return std::move(**facts);
    return stat(path);
}

RenameSending FtpFs::rename_and_send(const std::string& from, const std::string& to, const std::string& next_part,
                                     ByteSource& source, std::uint64_t length, const ProgressFn& progress,
                                     std::optional<std::uint32_t> mode, std::int64_t time) {
    // Outside a side-by-side run both jobs are left to rename_beside_send; the rest of this method
    // puts them on a single connection.
    if (!SideBySideRun::on_this_thread())
        return rename_beside_send(from, to, next_part, source, length, progress, mode, time);
    // One name that can't be sent refuses both jobs, before anything has been changed on the
    // server.
    if (!ftp_sendable(from) || !ftp_sendable(to) || !ftp_sendable(next_part)) return {unsendable(), unsendable()};
    // One connection: RNFR, RNTO and the next transfer's EPSV go in one
    // round trip, and the next part file goes up as soon as they are
    // answered. Each answer is its own.
    std::optional<FtpResult<void>> renamed;
    // renamed is kept outside the closure so that it outlasts a first attempt. Unset means the
    // rename was never answered; otherwise it holds the server's verdict, apart from how the
    // sending went.
    auto sent = with_connection<std::optional<RemoteMeta>>([&](FtpControl& c) -> FtpResult<std::optional<RemoteMeta>> {
        // A second attempt on a fresh connection (no TLS session was left
        // for the transfer on the first) doesn't rename again what the
        // first renamed.
        if (renamed && *renamed) return send_and_settle(c, next_part, 0, source, progress, mode, time, std::nullopt);
        // Clears a failure left by a first attempt, for example a reply that never came on a
        // connection that had gone stale, before the rename is asked again.
        renamed.reset();
        const bool epsv = c.can_ask_epsv();
        // Without EPSV the third line is empty and skipped, and start_transfer opens the data
        // connection later.
        for (const std::string& line : {"RNFR " + from, "RNTO " + to, std::string(epsv ? "EPSV" : "")}) {
            if (line.empty()) continue;
            if (auto out = c.send(line); !out) {
                // Only a failure at RNFR, the first line, leaves no reply outstanding.
                if (!line.starts_with("RNFR")) c.mark_out_of_step();
                return std::unexpected(out.error());
            }
        }
        std::optional<FtpReply> replies[3];
        // Reads as many replies as lines were sent, before judging any of them, so a refused
        // rename can't push the later answers out of step.
        for (int i = 0; i < (epsv ? 3 : 2); ++i) {
            auto reply = c.read_reply();
            if (!reply) {
                c.mark_out_of_step();
                renamed = std::unexpected(reply.error());
                return std::unexpected(reply.error());
            }
            replies[i] = std::move(*reply);
        }
        // A refused RNFR is looked at first, since it also makes RNTO fail. Neither refusal
        // returns: the next file is sent all the same.
        if (replies[0]->code != 350)
            renamed = std::unexpected(FtpFailure{std::nullopt, replies[0]->code, replies[0]->last()});
        else if (replies[1]->code != 250)
            renamed = std::unexpected(FtpFailure{std::nullopt, replies[1]->code, replies[1]->last()});
        else
            renamed = FtpResult<void>{};
        std::optional<FtpSocket> data;
        if (epsv) {
            // A plain refusal of EPSV (a code of 500 or more) leaves data empty, and
            // start_transfer tries by its own means. A lost connection, a failed connect or
            // another code ends the sending, while the rename's result stands.
            auto opened = c.connect_data(*replies[2]);
            if (opened) data = std::move(*opened);
            else if (opened.error().passed || opened.error().connect_errno || opened.error().code < 500)
                return std::unexpected(opened.error());
        }
        return send_and_settle(c, next_part, 0, source, progress, mode, time, std::move(data));
    });
    // No answer to the rename: the connection failed before it came.
    RenameSending out{RemoteResult<void>{}, remote_fail(RemoteErrorKind::Other, "not sent")};
    // The two results are filled in separately, so a rename that went through is reported even if
    // the sending failed afterwards. Without an answer to the rename, the error that ended the
    // sending explains it.
    if (!renamed) out.renamed = std::unexpected(sent ? RemoteError{RemoteErrorKind::Other, "not moved"} : sent.error());
    else if (!*renamed) out.renamed = std::unexpected(ftp_error(renamed->error()));
    // A file that was sent but whose facts didn't come is looked up with stat, in an operation of
    // its own.
    if (!sent) out.sent = std::unexpected(std::move(sent.error()));
    else if (*sent) out.sent = std::move(**sent);
    else out.sent = stat(next_part);
    return out;
}

RemoteResult<void> FtpFs::set_permissions(const std::string& path, std::uint32_t mode) {
    if (!ftp_sendable(path)) return unsendable();
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        // Needs a 200. A refusal is an error here, whereas send_and_settle passes over the reply
        // to the same command.
        if (auto r = c.command(fmt::format("SITE CHMOD {:o} {}", mode & 07777, path), {200}); !r)
            return std::unexpected(r.error());
        return {};
    });
}

RemoteResult<void> FtpFs::set_modified(const std::string& path, std::int64_t time) {
    if (!ftp_sendable(path)) return unsendable();
    const auto written = format_ftp_time(time);
    if (!written) return remote_fail(RemoteErrorKind::Unsupported, "An FTP server can't be given a time that far off.");
    // The flag is shared with send_and_settle, so whichever of the two first meets a server
    // without MFMT spares the other the question.
    if (!use_mfmt_.load(std::memory_order_relaxed))
        return remote_fail(RemoteErrorKind::Unsupported, "This server can't be given a file's time.");
    return with_connection<void>([&](FtpControl& c) -> FtpResult<void> {
        if (auto r = c.command(fmt::format("MFMT {} {}", *written, path), {213}); !r) {
            // Not asked again of a server that doesn't know it.
            if (!r.error().passed && (r.error().code == 500 || r.error().code == 502))
                use_mfmt_.store(false, std::memory_order_relaxed);
            return std::unexpected(r.error());
        }
        return {};
    });
}

// The folder PWD gave at sign-in, kept since then; no command is sent.
RemoteResult<std::string> FtpFs::start_folder() { return start_folder_; }

// Tells whether a sign-in has failed, without asking the server. A dropped connection alone leaves
// it true, as the next operation opens a new one.
bool FtpFs::is_alive() { return !broken_.load(std::memory_order_relaxed); }

void install_ftp_connectors() {
    // One connector serves both kinds, because sign_in_once reads from server.kind whether to use
    // TLS. The second argument isn't used: ftp_connect gets its passwords from password_for.
    const Connector open = [](const ServerPath& server,
                              const std::optional<std::string>&) -> RemoteResult<std::shared_ptr<RemoteFs>> {
        auto fs = ftp_connect(server);
        if (!fs) return std::unexpected(std::move(fs.error()));
        return std::shared_ptr<RemoteFs>(std::move(*fs));
    };
    set_connector(RemoteKind::Ftp, open);
    set_connector(RemoteKind::Ftps, open);
}

}  // namespace quill
