#pragma once
// The user's SSH agent as libssh reaches it during the sign-in. libssh
// would present an identity that is an OpenSSH certificate as that
// certificate; the sign-in offers the plain public key inside it instead.
// The bridge relays libssh's agent requests, showing each certificate as
// its plain key and asking the agent to sign under the certificate it
// holds (the same private key).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssh_session_struct;

namespace quill::sftp {

// The public-key blob inside an OpenSSH certificate blob; none for a blob
// that isn't a certificate of a key type known here.
std::optional<std::string> certificate_key(std::string_view blob);

class AgentBridge {
public:
    // Connects to the agent listening on the socket; none when none answers.
    static std::unique_ptr<AgentBridge> open(const std::string& socket_path);
    // Makes it the session's agent; the session owns its end from then on.
    bool attach(ssh_session_struct* session);
    // Ends the relaying; the agent connection closes.
    ~AgentBridge();
    AgentBridge(const AgentBridge&) = delete;
    AgentBridge& operator=(const AgentBridge&) = delete;

private:
    explicit AgentBridge(int session_end) : session_end_(session_end) {}
    int session_end_;
    bool attached_ = false;
};

}  // namespace quill::sftp
