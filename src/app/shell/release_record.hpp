#pragma once
// The update service's signed release record: the answer, the envelope
// that carries the record as a signed payload, the keys allowed to sign it,
// version comparison and the addresses the update notice may open. Logic
// only; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quill {

// The settings of the build (CMake cache variables).
struct UpdateBuildSettings {
    std::string version;          // the running version, "0.2.0"
    std::int64_t build_time = 0;  // seconds since 1970 UTC
    std::string service_base;     // the update service's base address
    std::vector<std::string> trusted_keys;  // Ed25519 public keys in base64url
    std::string scheme_prefix;    // starts every signed message, ends in "/"
    std::string download_domain;  // the download site's domain
    std::string download_host;    // "https://..." on that domain
    std::string ca_file;          // replaces the system's certificate store when set
};
const UpdateBuildSettings& update_build_settings();

struct Envelope {
    std::string format, purpose, key_id, payload, signature;
    bool operator==(const Envelope&) const = default;
};

struct Downloads {
    std::optional<std::string> windows, macos, linux_;
    bool operator==(const Downloads&) const = default;
};

struct ReleaseManifest {
    std::string version;
    std::int64_t released_at = 0;
    std::int64_t signed_at = 0;
    std::optional<std::string> summary;
    std::optional<std::string> notes_url;
    Downloads downloads;
    bool operator==(const ReleaseManifest&) const = default;
};

struct TrustedKey {
    std::string key_id;  // 16 lower-case hexadecimal characters
    std::array<unsigned char, 32> public_key{};
};

// Keys written in base64url; those that do not decode to 32 bytes are left out.
std::vector<TrustedKey> trusted_keys_from(const std::vector<std::string>& encoded);

// Strict base64url without padding: none for any other text.
std::optional<std::string> decode_base64url(std::string_view text);
std::string encode_base64url(std::string_view bytes);

// The first 8 bytes of the key's SHA-256, in lower-case hexadecimal.
std::string key_id_of(std::string_view public_key);

// The `release` envelope of the service's answer (JSON); failures for any
// record that is not read whole and strictly.
Result<Envelope> read_answer(std::string_view json);
Result<ReleaseManifest> read_manifest(std::string_view json);

// Proves the envelope genuine and reads its record. `scheme_prefix` starts
// the signed message.
Result<ReleaseManifest> open_envelope(const Envelope& envelope, std::string_view purpose,
                                      const std::vector<TrustedKey>& keys, std::string_view scheme_prefix);

struct VersionParts {
    std::uint64_t major = 0, minor = 0, patch = 0;
    bool release = true;
    bool operator==(const VersionParts&) const = default;
};
std::optional<VersionParts> parse_version(std::string_view text);
bool version_newer(std::string_view candidate, std::string_view current);

// An https address on the download site (or a subdomain of it).
bool is_vendor_download_url(std::string_view address, std::string_view domain);
// The record's download for the system, or the latest-version address.
std::string download_url_for(const ReleaseManifest& release, std::string_view system, std::string_view domain,
                             std::string_view host);
std::optional<std::string> offered_notes_url(const ReleaseManifest& release, std::string_view domain);

}  // namespace quill
