#include "fsys/sftp/agent.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "base/thread.hpp"
#include "fsys/sftp/wire.hpp"

namespace quill::sftp {
namespace {

// Agent messages (draft-miller-ssh-agent).
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint8_t kSignRequest = 13;
constexpr std::size_t kMessageLimit = 256 * 1024;

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

// How many length-prefixed fields a plain key of the type has.
int key_field_count(std::string_view type) {
    if (type == "ssh-ed25519") return 1;
    if (type == "ssh-rsa") return 2;
    if (type == "ssh-dss") return 4;
    if (type.starts_with("ecdsa-sha2-")) return 2;
    return 0;
}

std::string with_length(std::string_view bytes) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
    out.append(bytes);
    return out;
}

bool io_all(int fd, char* data, std::size_t n, bool reading) {
    while (n > 0) {
        const ssize_t got = reading ? ::read(fd, data, n) : ::send(fd, data, n, MSG_NOSIGNAL);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// One message body (type byte first), without its length.
std::optional<std::string> read_message(int fd) {
    char head[4];
    if (!io_all(fd, head, 4, true)) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : head) n = (n << 8) | static_cast<unsigned char>(c);
    if (n == 0 || n > kMessageLimit) return std::nullopt;
    std::string body(n, '\0');
    if (!io_all(fd, body.data(), n, true)) return std::nullopt;
    return body;
}

bool write_message(int fd, std::string_view body) {
    std::string framed = with_length(body);
    return io_all(fd, framed.data(), framed.size(), false);
}

// The plain keys shown for certificates, and the certificates they stand for.
using Unwrapped = std::map<std::string, std::string>;

std::string rewrite_request(std::string_view body, const Unwrapped& unwrapped) {
    if (body.empty() || static_cast<std::uint8_t>(body[0]) != kSignRequest) return std::string(body);
    PacketReader in(body.substr(1));
    std::string blob, data;
    std::uint32_t flags = 0;
    if (!in.str(blob) || !in.str(data) || !in.u32(flags)) return std::string(body);
    const auto cert = unwrapped.find(blob);
    if (cert == unwrapped.end()) return std::string(body);
    PacketWriter out(kSignRequest);
    out.str(cert->second).str(data).u32(flags);
    return std::move(out).finish().substr(4);
}

std::string rewrite_identities(std::string_view body, Unwrapped& unwrapped) {
    if (body.empty() || static_cast<std::uint8_t>(body[0]) != kIdentitiesAnswer) return std::string(body);
    PacketReader in(body.substr(1));
    std::uint32_t count = 0;
    if (!in.u32(count)) return std::string(body);
    PacketWriter out(kIdentitiesAnswer);
    out.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string blob, comment;
        if (!in.str(blob) || !in.str(comment)) return std::string(body);
        if (auto plain = certificate_key(blob)) {
            unwrapped[*plain] = blob;
            blob = std::move(*plain);
        }
        out.str(blob).str(comment);
    }
    return std::move(out).finish().substr(4);
}

void relay(int session_peer, int agent) {
    Unwrapped unwrapped;
    while (auto request = read_message(session_peer)) {
        const bool listing = static_cast<std::uint8_t>((*request)[0]) == kRequestIdentities;
        if (!write_message(agent, rewrite_request(*request, unwrapped))) break;
        auto answer = read_message(agent);
        if (!answer) break;
        if (!write_message(session_peer, listing ? rewrite_identities(*answer, unwrapped) : *answer)) break;
    }
    ::close(session_peer);
    ::close(agent);
}

}  // namespace

std::optional<std::string> certificate_key(std::string_view blob) {
    PacketReader in(blob);
    std::string type, nonce;
    if (!in.str(type) || !type.ends_with(kCertSuffix)) return std::nullopt;
    const std::string plain_type = type.substr(0, type.size() - kCertSuffix.size());
    const int fields = key_field_count(plain_type);
    if (fields == 0 || !in.str(nonce)) return std::nullopt;
    const std::size_t start = blob.size() - in.left();
    std::string field;
    for (int i = 0; i < fields; ++i)
        if (!in.str(field)) return std::nullopt;
    const std::size_t end = blob.size() - in.left();
    return with_length(plain_type) + std::string(blob.substr(start, end - start));
}

std::unique_ptr<AgentBridge> AgentBridge::open(const std::string& socket_path) {
    sockaddr_un addr{};
    if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path) return nullptr;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (agent < 0) return nullptr;
    if (::connect(agent, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(agent);
        return nullptr;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ::close(agent);
        return nullptr;
    }
    const int peer = ends[1];
    spawn_detached("vornik-agent", [peer, agent] { relay(peer, agent); });
    return std::unique_ptr<AgentBridge>(new AgentBridge(ends[0]));
}

bool AgentBridge::attach(ssh_session_struct* session) {
    attached_ = ssh_set_agent_socket(session, session_end_) == SSH_OK;
    return attached_;
}

AgentBridge::~AgentBridge() {
    // The relay reads the end of its input and closes its side.
    ::shutdown(session_end_, SHUT_RDWR);
    if (!attached_) ::close(session_end_);
}

}  // namespace quill::sftp
