#pragma once
// Opening SFTP connections: dialling under one 20-second limit, the SSH
// handshake with the server-key check, the sign-in, and the two SFTP
// sessions; the "vornik-ssh" workers that keep open connections alive and
// end dropped ones.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

struct ssh_session_struct;

namespace quill {

class SftpFs;

// The process-wide workers, started on first use and kept until exit.
void ssh_runtime();
// Waits until every connection dropped so far has been ended on its worker
// (at once when no connection was ever made, without starting the workers).
// A process about to fork calls it, so that no worker is inside the SSH or
// crypto library, holding one of its locks, at the moment of the fork.
void wait_for_dropped_connections();
// Runs blocking work (key checks, key files, passwords) on a "vornik-ssh"
// thread of its own; the caller waits for the result or gives up.
void run_blocking(std::function<void()> work);

// A signed-in SFTP connection to the server, or why there is none.
RemoteResult<std::shared_ptr<RemoteFs>> sftp_connect(const ServerPath& server,
                                                     const std::optional<std::string>& key_file);

// Installs sftp_connect in the connection table; called at start-up.
void install_sftp_connector();

enum class SignIn : std::uint8_t { SignedIn, NotSignedIn };
// The agent, then key files, then up to three passwords (also answering
// keyboard-interactive prompts that don't echo).
RemoteResult<SignIn> sftp_sign_in(ssh_session_struct* session, const ServerPath& server,
                                  const std::optional<std::string>& key_file);

// id_ed25519, id_ecdsa, id_rsa in ~/.ssh, those that are files.
std::vector<std::string> default_key_files();

// The remote layer's error for a failure the SSH library reported.
RemoteError ssh_session_error(ssh_session_struct* session);

// Tests: the silence after which a keepalive probe goes out (30 s), and
// the connect limit (20 s).
void set_keepalive_interval(std::chrono::milliseconds interval);
void set_connect_limit(std::chrono::milliseconds limit);

}  // namespace quill
