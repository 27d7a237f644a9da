#pragma once
// PuTTY key files (versions 2 and 3), decoded into the private key libssh
// signs with. The secret is rebuilt as an OpenSSH private-key text in
// memory only, handed to libssh's decoder and wiped.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fsys/remote/mod/secrets.hpp"

namespace quill {

// Whether the text starts like a PuTTY key file.
bool is_ppk_text(std::string_view text);

// The key of a PuTTY key file's text. An encrypted file without a
// passphrase, or one whose check fails with the passphrase given, is
// locked; a file that is damaged, of another version or of a key type
// that isn't signed with (Ed25519, RSA, ECDSA) is not.
std::expected<PrivateKey, KeyFileFailure> decode_ppk(std::string_view text,
                                                     const std::optional<std::string>& passphrase);

}  // namespace quill
