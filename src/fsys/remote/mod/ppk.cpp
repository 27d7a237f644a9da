#include "fsys/remote/mod/ppk.hpp"

#include <argon2.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace quill {
namespace {

// Text that holds key material: wiped when it goes.
struct Secret {
    std::string bytes;
    Secret() = default;
    explicit Secret(std::string s) : bytes(std::move(s)) {}
    Secret(Secret&& other) noexcept : bytes(std::exchange(other.bytes, {})) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

const KeyFileFailure kDamaged{false};
const KeyFileFailure kLocked{true};

// SSH wire fields: a big-endian length and that many bytes.
void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}
void put_string(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}
bool take_string(std::string_view& in, std::string_view& field) {
    if (in.size() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    if (in.size() - 4 < n) return false;
    field = in.substr(4, n);
    in.remove_prefix(4 + n);
    return true;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean.push_back(c);
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding's zero bytes in.
    if (!clean.empty() && clean.back() == '=') --len;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

std::string base64_lines(std::string_view bytes) {
    std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    flat.resize(static_cast<std::size_t>(std::max(n, 0)));
    std::string out;
    for (std::size_t at = 0; at < flat.size(); at += 70) out.append(flat, at, 70).push_back('\n');
    OPENSSL_cleanse(flat.data(), flat.size());
    return out;
}

std::optional<std::string> hex_decode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// The file's "Name: value" lines in order, each base64 block joined to
// the line that counts it.
struct PpkFields {
    int version = 0;
    std::string algorithm, encryption, comment, kdf, salt;
    std::uint32_t memory = 0, passes = 0, parallelism = 0;
    std::string public_blob, private_blob, mac;
};

class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> line() {
        if (rest_.empty()) return std::nullopt;
        const auto end = rest_.find('\n');
        std::string_view l = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    }
    // The value of the next line when it is "name: value".
    std::optional<std::string_view> field(std::string_view name) {
        auto l = line();
        if (!l || !l->starts_with(name) || !l->substr(name.size()).starts_with(": ")) return std::nullopt;
        return l->substr(name.size() + 2);
    }
    std::optional<std::uint32_t> number(std::string_view name) {
        auto v = field(name);
        std::uint32_t n = 0;
        if (!v || v->empty()) return std::nullopt;
        const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (ec != std::errc{} || end != v->data() + v->size()) return std::nullopt;
        return n;
    }
    std::optional<std::string> block(std::string_view name) {
        auto count = number(name);
        if (!count || *count > 4096) return std::nullopt;
        std::string text;
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto l = line();
            if (!l) return std::nullopt;
            text.append(*l);
        }
        return base64_decode(text);
    }

private:
    std::string_view rest_;
};

std::optional<PpkFields> parse_fields(std::string_view text) {
    LineReader in(text);
    PpkFields f;
    auto first = in.line();
    if (!first) return std::nullopt;
    if (first->starts_with("PuTTY-User-Key-File-2: ")) f.version = 2;
    else if (first->starts_with("PuTTY-User-Key-File-3: ")) f.version = 3;
    else return std::nullopt;
    f.algorithm = first->substr(first->find(": ") + 2);
    auto encryption = in.field("Encryption");
    auto comment = in.field("Comment");
    if (!encryption || !comment) return std::nullopt;
    f.encryption = *encryption;
    f.comment = *comment;
    auto pub = in.block("Public-Lines");
    if (!pub) return std::nullopt;
    f.public_blob = std::move(*pub);
    if (f.version == 3 && f.encryption != "none") {
        auto kdf = in.field("Key-Derivation");
        auto memory = in.number("Argon2-Memory");
        auto passes = in.number("Argon2-Passes");
        auto parallelism = in.number("Argon2-Parallelism");
        auto salt = in.field("Argon2-Salt");
        if (!kdf || !memory || !passes || !parallelism || !salt) return std::nullopt;
        auto salt_bytes = hex_decode(*salt);
        if (!salt_bytes) return std::nullopt;
        f.kdf = *kdf;
        f.memory = *memory;
        f.passes = *passes;
        f.parallelism = *parallelism;
        f.salt = std::move(*salt_bytes);
    }
    auto priv = in.block("Private-Lines");
    auto mac = in.field("Private-MAC");
    if (!priv || !mac) return std::nullopt;
    f.private_blob = std::move(*priv);
    auto mac_bytes = hex_decode(*mac);
    if (!mac_bytes) return std::nullopt;
    f.mac = std::move(*mac_bytes);
    return f;
}

// The cipher key, its IV and the MAC key the passphrase gives.
struct Keys {
    Secret cipher, iv, mac;
};

std::string sha1_of(std::string_view a, std::string_view b) {
    std::string out(SHA_DIGEST_LENGTH, '\0');
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, a.data(), a.size());
    EVP_DigestUpdate(ctx, b.data(), b.size());
    EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), nullptr);
    EVP_MD_CTX_free(ctx);
    return out;
}

std::optional<Keys> derive_keys(const PpkFields& f, std::string_view passphrase, bool encrypted) {
    Keys k;
    if (f.version == 2) {
        if (encrypted) {
            Secret first(sha1_of(std::string_view("\0\0\0\0", 4), passphrase));
            Secret second(sha1_of(std::string_view("\0\0\0\1", 4), passphrase));
            k.cipher.bytes = (first.bytes + second.bytes).substr(0, 32);
            k.iv.bytes.assign(16, '\0');
        }
        k.mac.bytes = sha1_of("putty-private-key-file-mac-key", encrypted ? passphrase : "");
        return k;
    }
    if (!encrypted) return k;  // an empty MAC key
    argon2_type type;
    if (f.kdf == "Argon2id") type = Argon2_id;
    else if (f.kdf == "Argon2i") type = Argon2_i;
    else if (f.kdf == "Argon2d") type = Argon2_d;
    else return std::nullopt;
    Secret out(std::string(80, '\0'));
    const int rc = argon2_hash(f.passes, f.memory, f.parallelism, passphrase.data(), passphrase.size(), f.salt.data(),
                               f.salt.size(), out.bytes.data(), out.bytes.size(), nullptr, 0, type, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) return std::nullopt;
    k.cipher.bytes = out.bytes.substr(0, 32);
    k.iv.bytes = out.bytes.substr(32, 16);
    k.mac.bytes = out.bytes.substr(48, 32);
    return k;
}

std::optional<Secret> aes256_cbc_decrypt(std::string_view data, const Keys& k) {
    Secret plain(std::string(data.size() + 16, '\0'));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(k.cipher.bytes.data()),
                           reinterpret_cast<const unsigned char*>(k.iv.bytes.data())) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.bytes.data()), &n,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.bytes.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    plain.bytes.resize(static_cast<std::size_t>(n + tail));
    return plain;
}

bool mac_matches(const PpkFields& f, const Keys& k, std::string_view private_plain) {
    Secret data;
    put_string(data.bytes, f.algorithm);
    put_string(data.bytes, f.encryption);
    put_string(data.bytes, f.comment);
    put_string(data.bytes, f.public_blob);
    put_string(data.bytes, private_plain);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int len = 0;
    const EVP_MD* md = f.version == 2 ? EVP_sha1() : EVP_sha256();
    // HMAC refuses a null key pointer even at length 0.
    static const unsigned char empty = 0;
    const void* key = k.mac.bytes.empty() ? static_cast<const void*>(&empty) : k.mac.bytes.data();
    if (!HMAC(md, key, static_cast<int>(k.mac.bytes.size()), reinterpret_cast<const unsigned char*>(data.bytes.data()),
              data.bytes.size(), mac.data(), &len))
        return false;
    return len == f.mac.size() && CRYPTO_memcmp(mac.data(), f.mac.data(), len) == 0;
}

// The key's fields in OpenSSH's private-key order, from PuTTY's public
// and private blobs; none for a key type not signed with.
std::optional<Secret> openssh_key_fields(std::string_view type, std::string_view pub, std::string_view priv) {
    std::string_view pub_type;
    if (!take_string(pub, pub_type) || pub_type != type) return std::nullopt;
    Secret out;
    put_string(out.bytes, type);
    if (type == "ssh-ed25519") {
        std::string_view a, k;
        if (!take_string(pub, a) || !take_string(priv, k) || a.size() != 32 || k.size() != 32) return std::nullopt;
        put_string(out.bytes, a);
        Secret both;
        both.bytes.append(k).append(a);
        put_string(out.bytes, both.bytes);
        return out;
    }
    if (type == "ssh-rsa") {
        std::string_view e, n, d, p, q, iqmp;
        if (!take_string(pub, e) || !take_string(pub, n) || !take_string(priv, d) || !take_string(priv, p) ||
            !take_string(priv, q) || !take_string(priv, iqmp))
            return std::nullopt;
        for (auto field : {n, e, d, iqmp, p, q}) put_string(out.bytes, field);
        return out;
    }
    if (type == "ecdsa-sha2-nistp256" || type == "ecdsa-sha2-nistp384" || type == "ecdsa-sha2-nistp521") {
        std::string_view curve, point, d;
        if (!take_string(pub, curve) || !take_string(pub, point) || !take_string(priv, d)) return std::nullopt;
        if (type.substr(11) != curve) return std::nullopt;
        for (auto field : {curve, point, d}) put_string(out.bytes, field);
        return out;
    }
    return std::nullopt;
}

// The unencrypted "openssh-key-v1" text of one key.
Secret openssh_text(std::string_view public_blob, std::string_view fields, std::string_view comment) {
    Secret section;
    std::uint32_t check = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
    put_u32(section.bytes, check);
    put_u32(section.bytes, check);
    section.bytes.append(fields);
    put_string(section.bytes, comment);
    for (char pad = 1; section.bytes.size() % 8 != 0; ++pad) section.bytes.push_back(pad);
    Secret body;
    body.bytes.append("openssh-key-v1", 15);  // with its terminating zero
    put_string(body.bytes, "none");
    put_string(body.bytes, "none");
    put_string(body.bytes, "");
    put_u32(body.bytes, 1);
    put_string(body.bytes, public_blob);
    put_string(body.bytes, section.bytes);
    Secret lines(base64_lines(body.bytes));
    return Secret("-----BEGIN OPENSSH PRIVATE KEY-----\n" + lines.bytes + "-----END OPENSSH PRIVATE KEY-----\n");
}

}  // namespace

bool is_ppk_text(std::string_view text) { return text.starts_with("PuTTY-User-Key-File-"); }

std::expected<PrivateKey, KeyFileFailure> decode_ppk(std::string_view text,
                                                     const std::optional<std::string>& passphrase) {
    const auto f = parse_fields(text);
    if (!f) return std::unexpected(kDamaged);
    const bool encrypted = f->encryption != "none";
    if (encrypted && f->encryption != "aes256-cbc") return std::unexpected(kDamaged);
    if (encrypted && !passphrase) return std::unexpected(kLocked);
    if (encrypted && f->private_blob.size() % 16 != 0) return std::unexpected(kDamaged);
    const auto keys = derive_keys(*f, encrypted ? *passphrase : std::string_view{}, encrypted);
    if (!keys) return std::unexpected(kDamaged);
    Secret plain;
    if (encrypted) {
        auto decrypted = aes256_cbc_decrypt(f->private_blob, *keys);
        if (!decrypted) return std::unexpected(kDamaged);
        plain.bytes = std::move(decrypted->bytes);
    } else {
        plain.bytes = f->private_blob;
    }
    // The only check a passphrase has: a wrong one fails it like damage.
    if (!mac_matches(*f, *keys, plain.bytes)) return std::unexpected(encrypted ? kLocked : kDamaged);
    const auto fields = openssh_key_fields(f->algorithm, f->public_blob, plain.bytes);
    if (!fields) return std::unexpected(kDamaged);
    const Secret pem = openssh_text(f->public_blob, fields->bytes, f->comment);
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(pem.bytes.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key) {
        if (key) ssh_key_free(key);
        return std::unexpected(kDamaged);
    }
    return PrivateKey(key, [](ssh_key_struct* k) { ssh_key_free(k); });
}

}  // namespace quill
