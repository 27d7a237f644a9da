/*
 * Reads signed release records, checks them against the trusted keys, and works out whether a
 * version is newer and which addresses to offer. read_answer takes the Envelope out of an answer's
 * JSON, and open_envelope matches it to a key from trusted_keys_from, verifies the signature and
 * hands the decoded payload to read_manifest. Both JSON texts pass through read_strict, which
 * refuses repeated members and deep nesting. The resulting ReleaseManifest feeds download_url_for
 * and offered_notes_url, which use a link from it when it lies on the given domain.
 */
#include "app/shell/release_record.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace quill {
namespace {

using json = nlohmann::json;

// Counts open objects and arrays together, the outermost included: 32 levels are read, and opening
// a 33rd stops the parse.
constexpr std::size_t kMaxDepth = 32;

// A JSON reader that builds the value but refuses a member given twice
// and nesting deeper than kMaxDepth.
class StrictBuilder {
public:
    // The parser calls the methods below as it meets each piece of the text; returning false from
    // one of them ends the parse as a failure.
    explicit StrictBuilder(json& root) : root_(root) {}
    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return put(json(v)); }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& k) {
        json& object = *stack_.back();
        // Plain parsing would let a later member replace an earlier one of the same name, so two
        // readers could see different values in one text.
        if (object.contains(k)) return false;
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Puts a value where the parse stands: as the root, at the end of the open array, or under the
    // last key of the open object. The pointer it returns lets open() make a new container the
    // current one.
    json* place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json value) {
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(place(std::move(value)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    json& root_;
    // The open containers, outermost first. The pointers stay valid because only the innermost
    // container grows: an array can't move its elements while one of them is still open.
    std::vector<json*> stack_;
    // One key is enough despite nesting: a member's value is placed directly after its key, and a
    // nested object has been stored in its parent before its own keys arrive.
    std::string key_;
};

Result<json> read_strict(std::string_view text) {
    if (!is_valid_utf8(text)) return fail("The record isn't UTF-8.");
    json root;
    StrictBuilder builder(root);
    bool ok = false;
    try {
        // The last argument demands that the text ends after the value, so a second value or stray
        // characters behind it are refused.
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) return fail("The record can't be read.");
    return root;
}

Result<std::string> required_string(const json& o, const char* name) {
    auto it = o.find(name);
    if (it == o.end() || !it->is_string()) return fail("The record can't be read.");
    return it->get<std::string>();
}

// Has three outcomes: a missing or null member gives an empty optional, a string gives its text,
// and another type is a failure.
Result<std::optional<std::string>> optional_string(const json& o, const char* name) {
    auto it = o.find(name);
    if (it == o.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return fail("The record can't be read.");
    return std::optional<std::string>(it->get<std::string>());
}

Result<std::int64_t> required_integer(const json& o, const char* name) {
    auto it = o.find(name);
    // Numbers written with a fraction or an exponent, such as 1.0 or 1e3, arrive as floats and are
    // refused.
    if (it == o.end() || it->type() != json::value_t::number_integer) {
        // Non-negative integers come as unsigned: they count while they fit.
        if (it != o.end() && it->type() == json::value_t::number_unsigned &&
            it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(it->get<std::uint64_t>());
        return fail("The record can't be read.");
    }
    return it->get<std::int64_t>();
}

int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// True only when the library reports a match; a signature of the wrong length and a failure to set
// up the key or context give false as well.
bool verify_ed25519(const std::array<unsigned char, 32>& key, std::string_view message, std::string_view signature) {
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, which is also why the whole message
    // goes to EVP_DigestVerify in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::vector<std::string> split_keys(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The test is <= so that an empty list or a separator at the very end still gives a valid,
    // empty piece, which is then skipped: "a, b;;c;" gives a, b and c.
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(",;", start);
        std::string_view k = trim_unicode(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (!k.empty()) out.emplace_back(k);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

const UpdateBuildSettings& update_build_settings() {
    // Built on the first call and shared from then on. The values are matched by position, so
    // their order matters.
    static const UpdateBuildSettings settings{
        QUILL_VERSION,       QUILL_BUILD_TIME,       QUILL_UPDATE_BASE,   split_keys(QUILL_TRUSTED_KEYS),
        QUILL_SCHEME_PREFIX, QUILL_DOWNLOAD_DOMAIN, QUILL_DOWNLOAD_HOST, QUILL_UPDATE_CA_FILE};
    return settings;
}

// Takes text without "=" padding, as that character has no value here. "QQ" carries 12 bits: eight
// give "A" and the four left over are zero. "QR" leaves a 1 behind and is refused, so a byte
// string has one accepted spelling.
std::optional<std::string> decode_base64url(std::string_view text) {
    // A single character left after groups of four holds six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = base64url_value(c);
        if (v < 0) return std::nullopt;
        // Old bits fall off the top of the unsigned value harmlessly, since at most 12 low bits
        // are still needed.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // The leftover low bits of the last character must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string encode_base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // Pads the remaining two or four bits with zeros on the right and writes no "=". The byte "A"
    // gives Q from its top six bits and Q again from the last two, which decode_base64url accepts.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

std::string key_id_of(std::string_view public_key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(public_key.data(), public_key.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The id is the first eight bytes of the SHA-256 digest as 16 lowercase hex digits, so an
    // envelope must spell its key_id the same way to match.
    for (int i = 0; i < 8; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::vector<TrustedKey> trusted_keys_from(const std::vector<std::string>& encoded) {
    std::vector<TrustedKey> keys;
    for (const auto& text : encoded) {
        auto raw = decode_base64url(text);
        // An entry that isn't 32 decoded bytes is passed over without an error. If none remains,
        // open_envelope finds no key and refuses the envelope.
        if (!raw || raw->size() != 32) continue;
        TrustedKey k;
        std::copy(raw->begin(), raw->end(), k.public_key.begin());
        k.key_id = key_id_of(*raw);
        keys.push_back(k);
    }
    return keys;
}

Result<Envelope> read_answer(std::string_view text) {
    auto root = read_strict(text);
    if (!root) return std::unexpected(root.error());
    if (!root->is_object()) return fail("The record can't be read.");
    auto it = root->find("release");
    if (it == root->end() || !it->is_object()) return fail("The record can't be read.");
    Envelope e;
    // Pairs each member with its JSON name; the first that is missing or isn't a string ends the
    // reading. Other members of "release" are ignored.
    for (auto [field, name] : {std::pair{&e.format, "format"}, {&e.purpose, "purpose"}, {&e.key_id, "key_id"},
                               {&e.payload, "payload"}, {&e.signature, "signature"}}) {
        auto s = required_string(*it, name);
        if (!s) return std::unexpected(s.error());
        *field = std::move(*s);
    }
    return e;
}

Result<ReleaseManifest> read_manifest(std::string_view text) {
    auto root = read_strict(text);
    if (!root) return std::unexpected(root.error());
    if (!root->is_object()) return fail("The record can't be read.");
    ReleaseManifest m;
    auto version = required_string(*root, "version");
    auto released = required_integer(*root, "released_at");
    auto signed_at = required_integer(*root, "signed_at");
    auto summary = optional_string(*root, "summary");
    auto notes = optional_string(*root, "notes_url");
    if (!version || !released || !signed_at || !summary || !notes) return fail("The record can't be read.");
    m.version = *version;
    m.released_at = *released;
    m.signed_at = *signed_at;
    m.summary = *summary;
    m.notes_url = *notes;
    // The whole member may be missing, which leaves the defaults, but a null here is refused,
    // unlike for the optional strings.
    if (auto d = root->find("downloads"); d != root->end()) {
        if (!d->is_object()) return fail("The record can't be read.");
        auto w = optional_string(*d, "windows");
        auto mac = optional_string(*d, "macos");
        auto lin = optional_string(*d, "linux");
        if (!w || !mac || !lin) return fail("The record can't be read.");
        m.downloads = Downloads{*w, *mac, *lin};
    }
    return m;
}

// The payload stays plain bytes until its signature matches; read_manifest must not run before
// that. The key_id merely selects among the keys passed in and brings in no key of its own.
Result<ReleaseManifest> open_envelope(const Envelope& envelope, std::string_view purpose,
                                      const std::vector<TrustedKey>& keys, std::string_view scheme_prefix) {
    if (envelope.format != "quillaton-signed/1") return fail("It isn't a signed document.");
    if (envelope.purpose != purpose) return fail("It's a different kind of document.");
    const TrustedKey* key = nullptr;
    for (const auto& k : keys)
        if (k.key_id == envelope.key_id) {
            key = &k;
            break;
        }
    if (!key) return fail("It's signed with a key this program doesn't know.");
    auto payload = decode_base64url(envelope.payload);
    if (!payload) return fail("It isn't a signed document.");
    auto signature = decode_base64url(envelope.signature);
    if (!signature) return fail("It isn't a signed document.");
    std::string message;
    message.reserve(scheme_prefix.size() + purpose.size() + 1 + payload->size());
    // The signed bytes are prefix, purpose, a line break and the decoded payload, not its base64
    // text. With prefix "P:" and purpose "x" they start "P:x\n", so a signature made for one
    // purpose doesn't match under another.
    message.append(scheme_prefix).append(purpose).append("\n").append(*payload);
    if (!verify_ed25519(key->public_key, message, *signature)) return fail("The signature doesn't match.");
    auto manifest = read_manifest(*payload);
    if (!manifest) return fail("The signed contents can't be read.");
    return manifest;
}

std::optional<VersionParts> parse_version(std::string_view text) {
    text = trim_unicode(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    VersionParts v;
    std::string_view core = text;
    if (auto cut = text.find_first_of("-+"); cut != std::string_view::npos) {
        core = text.substr(0, cut);
        // "1.2.0-rc1" is marked as no release, while "1.2.0+5" and a bare "1.2.0-" still count as
        // one.
        v.release = !(text[cut] == '-' && cut + 1 < text.size());
    }
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    std::size_t index = 0, start = 0;
    for (;;) {
        if (index == 3) return std::nullopt;
        std::size_t dot = core.find('.', start);
        std::string_view part = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[index]);
        // A number too large for 64 bits is reported as an error, so the version is refused
        // instead of wrapping round.
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        ++index;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return v;
}

// Numbers decide first, so 1.10.0 is newer than 1.9.0. With equal numbers a release beats a
// pre-release, and two pre-releases such as rc1 and rc2 count as neither newer. Text that can't be
// parsed gives false.
bool version_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate), b = parse_version(current);
    if (!a || !b) return false;
    if (a->major != b->major) return a->major > b->major;
    if (a->minor != b->minor) return a->minor > b->minor;
    if (a->patch != b->patch) return a->patch > b->patch;
    return a->release && !b->release;
}

bool is_vendor_download_url(std::string_view address, std::string_view domain) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return false;
    std::size_t pos = 0;
    while (pos < address.size()) {
        char32_t c = decode_utf8(address, pos);
        // Looks at the whole address, not just the host: a space, control character or backslash
        // in the path refuses it too.
        if (c <= 31 || (c >= 127 && c <= 159) || c == U'\\' || is_unicode_space(c)) return false;
    }
    std::string_view rest = address.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (domain.empty()) return false;
    if (authority == domain) return true;
    // The dot must stand right before the domain. For the domain "x.test", "cdn.x.test" passes and
    // "abx.test" doesn't. A port stays part of the authority, so an address with one doesn't match
    // a domain given without it.
    return authority.size() > domain.size() + 1 && authority.ends_with(domain) &&
           authority[authority.size() - domain.size() - 1] == '.';
}

std::string download_url_for(const ReleaseManifest& release, std::string_view system, std::string_view domain,
                             std::string_view host) {
    const std::optional<std::string>* entry = nullptr;
    if (system == "windows") entry = &release.downloads.windows;
    else if (system == "macos") entry = &release.downloads.macos;
    else if (system == "linux") entry = &release.downloads.linux_;
    // A missing entry, an unknown system name and a link off the domain lead to the same fallback,
    // so the caller gets an address in each case.
    if (entry && *entry && is_vendor_download_url(**entry, domain)) return **entry;
    return std::string(host) + "/latest/" + std::string(system);
}

std::optional<std::string> offered_notes_url(const ReleaseManifest& release, std::string_view domain) {
    if (release.notes_url && is_vendor_download_url(*release.notes_url, domain)) return release.notes_url;
    return std::nullopt;
}

}  // namespace quill
