// The signed release record: strict base64url, envelopes proven genuine
// with a key made here, the strict JSON reading, version comparison and
// the addresses the notice may open.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include <fmt/format.h>

#include "app/shell/release_record.hpp"

namespace quill {
namespace {

// Signer::envelope signs with this prefix and the tests hand the same one to open_envelope, so the
// two sides must agree byte for byte. A release is signed as "quillaton-signed/1/release", a line
// feed, then the manifest.
constexpr std::string_view kPrefix = "quillaton-signed/1/";
constexpr std::string_view kDomain = "quillaton.app";
constexpr std::string_view kHost = "https://download.quillaton.app";

// An Ed25519 key pair made for the test, signing as the service does.
struct Signer {
    // Each Signer makes a new key, so no test may expect a fixed key id or signature. The
    // unique_ptr owns the key and frees it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free};
    std::string public_key() const {
        std::string raw(32, '\0');
        // OpenSSL reads `n` as the room in the buffer and writes back the length used; a raw
        // Ed25519 public key is 32 bytes.
        std::size_t n = raw.size();
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
        return raw;
    }
    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest argument has to be null, because Ed25519 does its own hashing. For the same
        // reason the message is signed in one EVP_DigestSign call, not fed in pieces; the
        // signature is 64 bytes.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        std::string sig(64, '\0');
        std::size_t n = sig.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }
    // The key goes through trusted_keys_from as base64url text, so the ids that open_envelope
    // looks up come from the tested code too.
    std::vector<TrustedKey> trusted() const { return trusted_keys_from({encode_base64url(public_key())}); }
    // The signature covers the raw manifest and the purpose, not the base64url payload. Changing
    // either after signing therefore breaks it, while `format` and `key_id` are not part of the
    // signed text.
    Envelope envelope(std::string_view manifest, std::string_view purpose = "release") const {
        const std::string message = std::string(kPrefix) + std::string(purpose) + "\n" + std::string(manifest);
        return Envelope{"quillaton-signed/1", std::string(purpose), key_id_of(public_key()),
                        encode_base64url(manifest), encode_base64url(sign(message))};
    }
};

const std::string kManifest =
    R"({"version":"0.3.0","released_at":1700000000,"signed_at":1700000100,"summary":"Faster scans",)"
    R"("notes_url":"https://quillaton.app/notes/0.3.0","downloads":{"linux":"https://download.quillaton.app/0.3.0/linux"}})";

TEST(Base64url, StrictDecoding) {
    // Empty text is a valid encoding of no bytes: the result holds an empty string and is not a
    // failure.
    EXPECT_EQ(decode_base64url(""), "");
    EXPECT_EQ(decode_base64url("Zm9v"), "foo");
    EXPECT_EQ(decode_base64url("Zm8"), "fo");
    // The two characters that differ from plain base64: 62, 63 and 60 give the bits 111110 111111
    // 111100, which are the bytes fb and ff with two zero bits left over.
    EXPECT_EQ(decode_base64url("-_8"), "\xfb\xff");
    // Padding, white space, the plain base64 characters + and /, and a lone last character, whose
    // 6 bits can't fill a byte, are each refused.
    for (std::string_view bad : {"Zm8=", "Zm 9v", "Zm+v", "Zm/v", "Z", "Zm9vY", "Zm9", "Zg\n"})
        EXPECT_FALSE(decode_base64url(bad)) << bad;
    // Non-zero leftover bits of the last character.
    EXPECT_FALSE(decode_base64url("Zm9"));
    // "Zh" carries 01100110 and then 0001. The first eight bits are "f", but the rest isn't zero;
    // "Zg" ends in 0000 and is the one accepted spelling of "f".
    EXPECT_FALSE(decode_base64url("Zh"));
    EXPECT_EQ(decode_base64url("Zg"), "f");
    // The length is given because the first byte is zero, where a string built from the pointer
    // alone would end.
    const std::string all(reinterpret_cast<const char*>(u8"\x00\x01\xfe\xff"), 4);
    EXPECT_EQ(decode_base64url(encode_base64url(all)), all);
}

TEST(KeyId, FirstEightBytesOfTheDigestInLowerCaseHex) {
    // SHA-256 of 32 zero bytes begins 66687aadf862bd77.
    EXPECT_EQ(key_id_of(std::string(32, '\0')), "66687aadf862bd77");
}

// One good envelope is opened first, which proves the key and the helper right; each case then
// spoils one thing and names the message expected, so a refusal for another reason fails the test.
TEST(Envelope, OpensOnlyWhenEveryCheckPasses) {
    Signer signer;
    const auto keys = signer.trusted();
    ASSERT_EQ(keys.size(), 1u);
    auto good = signer.envelope(kManifest);
    auto opened = open_envelope(good, "release", keys, kPrefix);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->version, "0.3.0");
    EXPECT_EQ(opened->signed_at, 1700000100);
    EXPECT_EQ(opened->summary, "Faster scans");
    EXPECT_EQ(opened->downloads.linux_, "https://download.quillaton.app/0.3.0/linux");

    struct Case {
        const char* what;
        Envelope e;
        const char* message;
    };
    // Works on a copy, so `good` stays intact and the cases don't affect each other.
    auto with = [&](auto change) {
        Envelope e = good;
        change(e);
        return e;
    };
    std::string flipped = *decode_base64url(good.payload);
    // Turns the "s" of "version" into "r". Encoded again the payload is still proper base64url,
    // and the expected message is about the signature, not the contents: the signature is checked
    // before the manifest is read.
    flipped[5] ^= 1;
    const Case cases[] = {
        {"format case", with([](Envelope& e) { e.format = "Quillaton-signed/1"; }), "It isn't a signed document."},
        {"purpose", signer.envelope(kManifest, "notes"), "It's a different kind of document."},
        {"upper-case key id", with([](Envelope& e) { for (auto& c : e.key_id) c = std::toupper(c); }),
         "It's signed with a key this program doesn't know."},
        {"padded payload", with([](Envelope& e) { e.payload += "="; }), "It isn't a signed document."},
        {"bad signature text", with([](Envelope& e) { e.signature += "*"; }), "It isn't a signed document."},
        {"flipped payload byte", with([&](Envelope& e) { e.payload = encode_base64url(flipped); }),
         "The signature doesn't match."},
        {"63-byte signature",
         with([](Envelope& e) { e.signature = encode_base64url(decode_base64url(e.signature)->substr(0, 63)); }),
         "The signature doesn't match."},
        {"unreadable contents", signer.envelope(R"({"version":"1"})"), "The signed contents can't be read."},
    };
    for (const auto& c : cases) {
        auto r = open_envelope(c.e, "release", keys, kPrefix);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
    // The purpose is signed: a "notes" document does not pass as "release".
    auto notes = signer.envelope(kManifest, "notes");
    // The field now equals the purpose asked for, so that comparison no longer refuses it. The
    // signature was made over "notes", though, and doesn't fit the text rebuilt with "release".
    notes.purpose = "release";
    EXPECT_FALSE(open_envelope(notes, "release", keys, kPrefix));
    // Nor does another prefix.
    EXPECT_FALSE(open_envelope(good, "release", keys, "other-scheme/1/"));
}

TEST(ReleaseJson, StrictReading) {
    // The values are meaningless on purpose: read_answer checks the shape of the answer only, and
    // proving the envelope is left to open_envelope.
    const std::string env =
        R"({"format":"f","purpose":"p","key_id":"k","payload":"x","signature":"s"})";
    // Unknown members are skipped whatever they hold, including fractions and nested values. The
    // doubled braces are fmt's escape for a single one.
    EXPECT_TRUE(read_answer(fmt::format(R"({{"release":{},"other":[1.5,{{"deep":null}}]}})", env)));
    EXPECT_TRUE(read_answer(fmt::format("{{\"release\":{}}} \t\r\n", env)));
    // Refused are a repeated member, at the top or inside the envelope, a missing or null release,
    // text after the end and a byte that is not UTF-8. The runs of "[" never close, and the reader
    // must return a failure even from 10000 levels.
    for (std::string bad : {fmt::format(R"({{"release":{},"release":{}}})", env, env), std::string(R"({})"),
                            fmt::format(R"({{"release":{}}} x)", env), std::string(R"({"release":null})"),
                            std::string(R"({"release":{"format":"f","format":"g","purpose":"p","key_id":"k","payload":"x","signature":"s"}})"),
                            std::string("\xff"), std::string(10000, '['), std::string("{\"release\":") + std::string(40, '[')})
        EXPECT_FALSE(read_answer(bad)) << bad.substr(0, 60);

    // The three required members without their braces, so that a case can append more.
    const std::string base = R"("version":"1.0","released_at":1,"signed_at":2)";
    EXPECT_TRUE(read_manifest("{" + base + "}"));
    // Null counts as absent for the summary, the notes address and a single download. The
    // `downloads` object itself may be left out but not be null, as the refused cases below show.
    EXPECT_TRUE(read_manifest("{" + base + R"(,"summary":null,"notes_url":null,"downloads":{"windows":null}})"));
    EXPECT_EQ(read_manifest("{" + base + "}")->downloads, Downloads{});
    // Times must be written as plain integers: 1.0 and 1e3 are refused though their values are
    // whole, and 9223372036854775808 is one more than a signed 64-bit number holds.
    for (std::string bad : {
             std::string(R"({"version":"1.0","released_at":1.0,"signed_at":2})"),
             std::string(R"({"version":"1.0","released_at":1e3,"signed_at":2})"),
             std::string(R"({"version":"1.0","released_at":9223372036854775808,"signed_at":2})"),
             std::string(R"({"version":"1.0","released_at":"1","signed_at":2})"),
             std::string(R"({"version":1,"released_at":1,"signed_at":2})"),
             "{" + base + R"(,"downloads":null})",
             "{" + base + R"(,"summary":5})",
             "{" + base + R"(,"signed_at":3})",
         })
        EXPECT_FALSE(read_manifest(bad)) << bad;
    // Both ends of the 64-bit range are accepted. The lowest has no positive counterpart, so a
    // reader that parsed the digits first and then negated them would overflow.
    EXPECT_EQ(read_manifest(R"({"version":"1","released_at":-9223372036854775808,"signed_at":9223372036854775807})")
                  ->released_at,
              INT64_MIN);
}

TEST(Versions, ParseAndCompare) {
    // The last part is true for a full release and false for a pre-release. A missing third number
    // reads as 0.
    EXPECT_EQ(parse_version(" V1.2.0 "), (VersionParts{1, 2, 0, true}));
    EXPECT_EQ(parse_version("vv1.2"), (VersionParts{1, 2, 0, true}));
    EXPECT_EQ(parse_version("1.2-beta.3"), (VersionParts{1, 2, 0, false}));
    EXPECT_EQ(parse_version("1.2.3-"), (VersionParts{1, 2, 3, true}));
    EXPECT_EQ(parse_version("1.2.3+build.5"), (VersionParts{1, 2, 3, true}));
    EXPECT_EQ(parse_version("01.2"), (VersionParts{1, 2, 0, true}));
    // 18446744073709551616 is 2 to the power of 64, one past the largest unsigned 64-bit number;
    // it must fail and not wrap to 0.
    for (std::string_view bad : {"1.2.3.4", "1..2", "1.", "", "v", "1.x", "18446744073709551616", "-1", "1.2 .3"})
        EXPECT_FALSE(parse_version(bad)) << bad;
    // Numbers compare as numbers, so 0.10.0 is above 0.9.9. A full release beats its own
    // pre-release, two pre-releases of the same numbers never count as newer, and a version that
    // can't be parsed on either side gives false.
    struct Case {
        const char *candidate, *current;
        bool newer;
    } cases[] = {
        {"v1.2", "1.2.0", false},       {"1.2.0", "v1.2", false},       {"1.2.3-beta", "1.2.3", false},
        {"1.2.3", "1.2.3-rc1", true},   {"1.2.3-rc2", "1.2.3-rc1", false}, {"1.2.3-rc1", "1.2.3-rc2", false},
        {"0.10.0", "0.9.9", true},      {"0.9.9", "0.10.0", false},     {"1.2.3+build.5", "1.2.3", false},
        {"0.2.1", "0.2.0", true},       {"v0.3", "0.2.0", true},        {"0.2.0-rc1", "0.2.0", false},
        {"1.2.3.4", "0.1", false},      {"9", "1..2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(version_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(DownloadAddresses, OnlyTheDownloadSiteIsOffered) {
    // The host must be the domain itself or end in a dot and the domain: "evilquillaton.app" has
    // the right ending without the dot. The comparison is exact, so capitals, a port, a user name
    // or a final dot are refused too.
    struct Case {
        const char* address;
        bool vendor;
    } cases[] = {
        {"https://quillaton.app/x", true},
        {"https://download.quillaton.app/0.3.0/linux", true},
        {"https://quillaton.app", true},
        {"https://quillaton.app?x", true},
        {"http://quillaton.app/x", false},
        {"HTTPS://quillaton.app/x", false},
        {"https://quillaton.app:8443/x", false},
        {"https://quillaton.app./x", false},
        {"https://QUILLATON.APP/x", false},
        {"https://evilquillaton.app/x", false},
        {"https://evil.example/quillaton.app", false},
        {"https://quillaton.app/a b", false},
        {"https://quillaton.app/a\\b", false},
        {"https://quillaton.app/a\x7f", false},
        {"https://quillaton.app/a\xc2\xa0", false},  // no-break space
        {"https://user@quillaton.app/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_vendor_download_url(c.address, kDomain), c.vendor) << c.address;

    ReleaseManifest r;
    // With no address in the manifest the result is built from the host, "/latest/" and the
    // platform's name.
    EXPECT_EQ(download_url_for(r, "linux", kDomain, kHost), "https://download.quillaton.app/latest/linux");
    r.downloads.linux_ = "https://evil.example/q";
    // An address outside the domain is treated like a missing one, so the caller still gets a
    // usable download.
    EXPECT_EQ(download_url_for(r, "linux", kDomain, kHost), "https://download.quillaton.app/latest/linux");
    r.downloads.linux_ = "https://download.quillaton.app/q.tar.gz";
    EXPECT_EQ(download_url_for(r, "linux", kDomain, kHost), "https://download.quillaton.app/q.tar.gz");
    // Notes have no such fallback: an absent or foreign address gives nothing.
    EXPECT_FALSE(offered_notes_url(r, kDomain));
    r.notes_url = "https://quillaton.app.evil.example/notes";
    EXPECT_FALSE(offered_notes_url(r, kDomain));
    r.notes_url = "https://quillaton.app/notes";
    EXPECT_EQ(offered_notes_url(r, kDomain), "https://quillaton.app/notes");
}

TEST(TrustedKeys, UndecodableOrWrongSizedKeysAreSkipped) {
    Signer s;
    // A bad entry is dropped by itself and the good one after it is kept. "short" decodes well but
    // has 5 bytes instead of 32.
    auto keys = trusted_keys_from({"not base64!", encode_base64url("short"), encode_base64url(s.public_key())});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key_id, key_id_of(s.public_key()));
    EXPECT_EQ(keys[0].key_id.size(), 16u);
}

}  // namespace
}  // namespace quill
