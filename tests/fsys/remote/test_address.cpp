// Server addresses: typed text to the one canonical path form, stored
// paths back to servers, and the small helpers around them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/text.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/secrets.hpp"

namespace quill {
namespace {

// Feeds address text to the parsers and compares what comes out, mostly from tables of cases.
// Typed text goes through parse_server_url, which gives the one written form or nothing. Stored
// text goes through parse_server_path, which gives a ServerPath that to_path and root_text turn
// back into text. The fixture sets USER to bob before each of its tests, because an SFTP address
// without a user takes the name from there. Passwords found in typed text go to a store shared by
// the whole process, so the password tests look up different hosts.
class Address : public ::testing::Test {
protected:
    // The last argument makes setenv replace a value that is already there, so the results don't
    // depend on who runs the tests.
    void SetUp() override { setenv("USER", "bob", 1); }
};

// The host is put in lower case while the user keeps its case. A missing user is filled in for
// SFTP only; the FTP and DAV rows stay without one. A slash at the end goes, except when it is the
// whole path.
TEST_F(Address, TypedTextComesBackInOneForm) {
    struct Case {
        const char* typed;
        const char* path;  // "" = not an address
    };
    // Ports are read as decimal: 00022 is 22, the SFTP default, and so is left out; 65535 is the
    // highest accepted, and 65536, 0x16 or nothing after the colon spoil the address. The last @
    // ends the user, so a@b@h is user a@b on host h. ::1 without brackets is taken whole as the
    // host. Escapes are decoded once, so a%20b/%2Fc becomes "a b//c" with its double slash kept,
    // and a broken escape such as %4 or %zz stays as typed.
    const Case cases[] = {
        {"SFTP://Bob@SERVER:22/Shots/", "sftp://Bob@server/Shots"},
        {"sftp://server", "sftp://bob@server/"},
        {"  ftp://server  ", "ftp://server/"},
        {"ssh://server", "sftp://bob@server/"},
        {"scp://server/a", "sftp://bob@server/a"},
        {"https://server/dav", "davs://server/dav"},
        {"webdav://server:8080", "dav://server:8080/"},
        {"http://server:80/x", "dav://server/x"},
        {"ftpes://h", "ftps://h/"},
        {"sftp://[::1]:2222/home", "sftp://bob@[::1]:2222/home"},
        {"sftp://[::1]", "sftp://bob@[::1]/"},
        {"sftp://::1/x", "sftp://bob@::1/x"},
        {"sftp://[::1/x", ""},
        {"sftp://h:/x", ""},
        {"sftp://h:0x16/x", ""},
        {"sftp://h:65536/x", ""},
        {"sftp://h:65535/x", "sftp://bob@h:65535/x"},
        {"sftp://h:00022/x", "sftp://bob@h/x"},
        {"sftp://a@b@h/x", "sftp://a@b@h/x"},
        {"sftp://u@/x", ""},
        {"sftp://my host/x", ""},
        {"sftp://h\\x/y", ""},
        {"sftp://h/a%20b/%2Fc", "sftp://bob@h/a b//c"},
        {"sftp://h/x%4", "sftp://bob@h/x%4"},
        {"sftp://h/x%zz", "sftp://bob@h/x%zz"},
        {"gopher://h/x", ""},
        {"server/x", ""},
    };
    for (const Case& c : cases) {
        // Names the row when a check fails, since the checks below would print only the results.
        SCOPED_TRACE(c.typed);
        const auto path = parse_server_url(c.typed);
        if (*c.path == '\0') {
            // The message is evaluated only when the check fails, which is when path holds a
            // value, so reading it here is allowed.
            EXPECT_FALSE(path) << *path;
        } else {
            // Stops the test on an empty result, because the next line reads through it.
            ASSERT_TRUE(path);
            EXPECT_EQ(*path, c.path);
        }
    }
}

// The escapes are harmless printable text until they are decoded, so the check has to look at the
// decoded characters. Both cases of the hex digits are covered, %0D and %0a.
TEST_F(Address, ControlCharactersAndNulNeverReachAServerPath) {
    // A NUL would cut the path short in every system call; CR and LF would
    // split protocol command lines; control characters in a host or user
    // would reach known-hosts lines and the ssh client's arguments.
    for (const char* typed : {"sftp://h/a%00b", "sftp://h/a%0Db", "sftp://h/a%0ab"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(parse_server_url(typed));
    }
    EXPECT_FALSE(parse_server_url(std::string("sftp://h\nost/x")));
    EXPECT_FALSE(parse_server_url(std::string("sftp://us\ter@host/x")));
    EXPECT_FALSE(parse_server_path(std::string("sftp:/h\x01st/x")));
    // 0x7f is a control character too but lies above the printable range, so a test for values
    // below 0x20 alone would let it through.
    EXPECT_FALSE(parse_authority(RemoteKind::Sftp, std::string("u\x7f@h"), false));
}

// The password is decoded before it is kept: p%40ss is remembered as p@ss. The path form carries
// the user but no trace of the password.
TEST_F(Address, ATypedPasswordIsRememberedAndAppearsInNoPathForm) {
    const auto path = parse_server_url("sftp://u:p%40ss@H/in");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "sftp://u@h/in");
    EXPECT_EQ(cached_password("sftp://u@h:22"), "p@ss");
    // An empty password after ":" is not remembered.
    ASSERT_TRUE(parse_server_url("ftp://e:@h2"));
    EXPECT_FALSE(cached_password("ftp://e@h2:21"));
}

// parse_server_path accepts the user:password form but keeps only the user. Host h3 appears in no
// other test here, so nothing remembered elsewhere can blur the last check.
TEST_F(Address, AStoredPathNeverRemembersAPassword) {
    const auto server = parse_server_path("sftp://w:secret@h3/x");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->user, "w");
    EXPECT_FALSE(cached_password("sftp://w@h3:22"));
}

TEST_F(Address, StoredPathsParseWithBothSeparatorsAndDropDotNames) {
    // The backslash counts as a separator, giving the names a, b, an empty one, "..", c and ".".
    // Empty and dot names are dropped, and ".." is dropped as well rather than climbing, so b
    // stays and the path is /a/b/c.
    const auto s = parse_server_path("sftp://bob@h:2222/a\\b//../c/./");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->user, "bob");
    EXPECT_EQ(s->host, "h");
    EXPECT_EQ(s->port, 2222);
    EXPECT_EQ(s->kind, RemoteKind::Sftp);
    EXPECT_EQ(s->path, "/a/b/c");
    // Near misses that must stay local: a scheme behind a leading slash, a drive letter, a network
    // share, and a scheme with nothing after it.
    for (const char* local : {"/sftp:/h/x", "C:\\x", "\\\\server\\share", "x:", "sftp:", "relative/name"}) {
        SCOPED_TRACE(local);
        EXPECT_FALSE(is_server_path(local));
    }
}

TEST_F(Address, RoundTripsThroughThePathForm) {
    // These texts are already in the written form, which is why the loop can demand the same text
    // back and not just an equal ServerPath. Port 990 survives because the default for ftps is 21.
    for (const char* text : {"sftp://Bob@h:2222/a/b", "ftp://h/", "davs://u@h:8443/x y", "ftps://[fe80::1]:990/z"}) {
        SCOPED_TRACE(text);
        const auto s = parse_server_path(text);
        ASSERT_TRUE(s);
        EXPECT_EQ(parse_server_path(s->to_path(s->path)), s);
        EXPECT_EQ(s->to_path(s->path), text);
    }
    const auto s = parse_server_path("dav://h/");
    // to_path adds the missing first slash and drops the last one but leaves the double slash
    // alone. Removing empty and dot names is the parser's work, as the next check shows.
    EXPECT_EQ(s->to_path("a//b/"), "dav://h/a//b");
    EXPECT_EQ(parse_server_path(s->to_path("a//./b/"))->path, "/a/b");
    // An SFTP root without a user fills in the system's user name again.
    ServerPath nobody{"", "h", 22, RemoteKind::Sftp, "/"};
    EXPECT_EQ(parse_server_path(nobody.to_path("/"))->user, "bob");
}

TEST_F(Address, ParentsLabelsAndFeatures) {
    EXPECT_FALSE(server_parent("sftp://bob@h/"));
    EXPECT_EQ(server_parent("sftp://bob@h/a"), "sftp://bob@h/");
    EXPECT_EQ(server_parent("sftp://bob@h/a/b"), "sftp://bob@h/a");
    EXPECT_FALSE(server_parent("/home/a"));
    EXPECT_EQ(server_root_of("ftp://u@h:2121/a"), "ftp://u@h:2121");
    EXPECT_EQ(server_path_text("ftp://u@h:21/a/"), "ftp://u@h/a");
    // The byte 0xff can't occur in UTF-8, so it is shown as U+FFFD, whose three bytes are EF BF
    // BD.
    EXPECT_EQ(path_display("/home/\xff"), "/home/\xEF\xBF\xBD");
    EXPECT_EQ(server_label("dav://h/x", "Studio"), "Studio (dav://h/x)");
    EXPECT_EQ(server_label("dav://h/x", ""), "dav://h/x");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(server_features("sftp://h/"), (ServerFeatures{true, true}));
    EXPECT_EQ(server_features("ftps://h/"), (ServerFeatures{true, false}));
    EXPECT_EQ(server_features("davs://h/"), (ServerFeatures{false, false}));
    EXPECT_EQ(server_features("/tmp"), (ServerFeatures{false, false}));
}

// With both variables gone the name has to come from the system. USERNAME counts once USER is
// unset. The next test of this fixture gets USER back from SetUp, but USERNAME stays set for the
// process.
TEST_F(Address, DefaultUserFallsBackToTheSystemsUserList) {
    unsetenv("USER");
    unsetenv("USERNAME");
    EXPECT_FALSE(default_user_name().empty());
    setenv("USERNAME", "carol", 1);
    EXPECT_EQ(default_user_name(), "carol");
    // FTP without a user keeps it empty, although a default name is available.
    EXPECT_EQ(parse_server_path("ftp://h/")->user, "");
}

TEST_F(Address, SchemeWordsAndKinds) {
    EXPECT_EQ(scheme_kind("WebDAVS"), RemoteKind::Davs);
    EXPECT_FALSE(scheme_kind(""));
    EXPECT_FALSE(scheme_kind("sftpx"));
    EXPECT_TRUE(unencrypted_kind(RemoteKind::Ftp));
    EXPECT_TRUE(unencrypted_kind(RemoteKind::Dav));
    EXPECT_FALSE(unencrypted_kind(RemoteKind::Ftps));
    EXPECT_EQ(kind_display_name(RemoteKind::Davs), "WebDAV (https)");
    // e2 82 ac are the three bytes of the euro sign, so decoding must finish before the text is
    // checked as UTF-8. The lone ff then becomes the replacement character.
    EXPECT_EQ(percent_decode_text("%e2%82%ac%ff"), "\u20AC\uFFFD");
}

TEST_F(Address, EachKindHasItsWordPortLabelAndEncryption) {
    struct Row {
        RemoteKind kind;
        const char* scheme;
        std::uint16_t port;
        const char* label;
        bool encrypted;
    };
    const Row rows[] = {
        {RemoteKind::Sftp, "sftp", 22, "SFTP (SSH)", true},
        {RemoteKind::Ftp, "ftp", 21, "FTP (not encrypted)", false},
        {RemoteKind::Ftps, "ftps", 21, "FTPS (FTP over TLS)", true},
        {RemoteKind::Dav, "dav", 80, "WebDAV (http, not encrypted)", false},
        {RemoteKind::Davs, "davs", 443, "WebDAV (https)", true},
    };
    // The last check closes the circle: the word written for a kind must be read back as that same
    // kind, or stored addresses would change their protocol.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scheme);
        EXPECT_EQ(scheme_word(r.kind), r.scheme);
        EXPECT_EQ(default_port(r.kind), r.port);
        EXPECT_EQ(label(r.kind), r.label);
        EXPECT_EQ(is_encrypted(r.kind), r.encrypted);
        EXPECT_EQ(scheme_kind(r.scheme), r.kind);
    }
}

TEST_F(Address, SchemeWordsIgnoreOnlyAsciiCase) {
    struct Case {
        std::string word;
        std::optional<RemoteKind> kind;
    };
    // Spaces are not trimmed here, although parse_server_url accepts them around a whole address.
    // The last literal is split in two because f is a hex digit and would otherwise be read as
    // part of the \x89 escape.
    const Case cases[] = {
        {"SFTP", RemoteKind::Sftp},   {"Ssh", RemoteKind::Sftp},       {"SCP", RemoteKind::Sftp},
        {"ftp", RemoteKind::Ftp},     {"FTPES", RemoteKind::Ftps},     {"ftps", RemoteKind::Ftps},
        {"http", RemoteKind::Dav},    {"webdav", RemoteKind::Dav},     {"DAV", RemoteKind::Dav},
        {"https", RemoteKind::Davs},  {"WebDAVs", RemoteKind::Davs},   {"davs", RemoteKind::Davs},
        {"smb", std::nullopt},        {"file", std::nullopt},          {"", std::nullopt},
        {" ftp", std::nullopt},       {"ftp ", std::nullopt},          {"ftp\xC3", std::nullopt},
        {"\xC3\x89" "ftp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(scheme_kind(c.word), c.kind);
    }
}

TEST_F(Address, WrittenAddressesUseTheCanonicalWordAndLeaveDefaultPortsOut) {
    struct Case {
        const char* typed;
        const char* written;
    };
    // A port is left out only when it is the default of the resulting kind: 443 goes for davs,
    // while 990 stays for ftps, whose default is 21.
    const Case cases[] = {
        {"https://h:443/x", "davs://h/x"},
        {"ftps://h:990/", "ftps://h:990/"},
        {"FTPES://u@h/", "ftps://u@h/"},
        {"webdav://h:80/", "dav://h/"},
        {"http://h:8080/a", "dav://h:8080/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // An empty result is unequal to any text, so a refused address fails here without a check
        // of its own.
        EXPECT_EQ(parse_server_url(c.typed), c.written);
    }
    EXPECT_EQ(parse_server_path("ftps://h/")->port, 21);
    const auto webdav = parse_server_path(*parse_server_url("webdav://h/"));
    ASSERT_TRUE(webdav);
    EXPECT_EQ(label(webdav->kind), "WebDAV (http, not encrypted)");
    EXPECT_FALSE(is_encrypted(webdav->kind));
}

// Runs without the fixture, so USER is whatever the environment holds. The SFTP rows that expect a
// server therefore name their user.
TEST(ServerAddress, ParsesPathForms) {
    struct Case {
        const char* path;
        std::optional<ServerPath> expected;
    };
    const Case cases[] = {
        {"sftp://Bob@SERVER:22/Shots/", ServerPath{"Bob", "server", 22, RemoteKind::Sftp, "/Shots"}},
        {"ftp://host", ServerPath{"", "host", 21, RemoteKind::Ftp, "/"}},
        {"FTPS://u@h:990/a\\b//c", ServerPath{"u", "h", 990, RemoteKind::Ftps, "/a/b/c"}},
        {"dav://u@h/a/./b/../c", ServerPath{"u", "h", 80, RemoteKind::Dav, "/a/b/c"}},
        {"https://u@h:00443/x", ServerPath{"u", "h", 443, RemoteKind::Davs, "/x"}},
        {"sftp://a@b@h/x", ServerPath{"a@b", "h", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u:secret@h/x", ServerPath{"u", "h", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u@[::1]:2222/x", ServerPath{"u", "[::1]", 2222, RemoteKind::Sftp, "/x"}},
        {"sftp://u@fe80::1/x", ServerPath{"u", "fe80::1", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u@h/bad\xff", ServerPath{"u", "h", 22, RemoteKind::Sftp, "/bad\xef\xbf\xbd"}},
        {"/home/bob", std::nullopt},
        {"relative/path", std::nullopt},
        {"C:\\Windows", std::nullopt},
        {"smb://h/share", std::nullopt},
        {"sftp:", std::nullopt},
        {"sftp://u@/x", std::nullopt},
        {"sftp://u@h:/x", std::nullopt},
        {"sftp://u@h:99999/x", std::nullopt},
        {"sftp://u@h:2a/x", std::nullopt},
        {"sftp://u@[::1/x", std::nullopt},
        {"sftp://u@h x/y", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_server_path(c.path), c.expected) << c.path;

    // The root text follows the same rules as written addresses: the canonical word, no default
    // port, and here no slash at the end.
    EXPECT_EQ(parse_server_path("sftp://Bob@server:22/x")->root_text(), "sftp://Bob@server");
    EXPECT_EQ(parse_server_path("ssh://u@h:2222/x")->root_text(), "sftp://u@h:2222");
    EXPECT_EQ(parse_server_path("ftp://h/x")->root_text(), "ftp://h");
}

}  // namespace
}  // namespace quill
