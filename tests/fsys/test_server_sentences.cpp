// What the server layers say where a server's own words, or a library's,
// used to reach the user: each case is acted out against a real server on
// loopback (the scripted WebDAV server, an FTPS server offering only TLS
// 1.1) where one can show it, and the sentence the user reads is compared.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fmt/format.h>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/units.hpp"
#include "fsys/dav/dav.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/ftp/wire.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

struct Said {
    RemoteErrorKind kind = RemoteErrorKind::Other;
    std::string text;
};
Said said(const RemoteError& e) { return Said{e.kind, e.text}; }

// An FTPS server that takes TLS at most in version `version` (1.0 or 1.1),
// its certificate made by ftp_certs.sh.
struct OldTlsFtp {
    testing::TempFolder dir{"quill-ftp-old-tls"};
    std::unique_ptr<testing::ServerProcess> process;
    explicit OldTlsFtp(const char* version) {
        const fs::path tls = dir.path() / "tls";
        if (testing::run_and_wait({std::string(QUILL_SOURCE_DIR) + "/tests/servers/ftp_certs.sh", tls.string(), "ca",
                                   "127.0.0.1"}) != 0)
            return;
        process = std::make_unique<testing::ServerProcess>(
            std::vector<std::string>{"python3", testing::servers_dir() + "/ftps_old_tls.py", "--cert",
                                     (tls / "server.pem").string(), "--key", (tls / "server.key").string(),
                                     "--version", version, "--port-file", (dir.path() / "port").string()},
            dir.path() / "port");
    }
    bool started() const { return process && process->started(); }
    ServerPath server() const { return ServerPath{"", "127.0.0.1", process->port(), RemoteKind::Ftps, "/"}; }
    std::string authority() const { return (dir.path() / "tls/ca.pem").string(); }
};

// A port nothing listens on, on loopback.
std::uint16_t closed_port() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A connection that nothing answers is said as SFTP says it, in the
// program's words for each client, never as the network library's text
// ("Failed to connect to 127.0.0.1 port 2 after 0 ms: Couldn't connect to
// server") nor the bare reason ("Connection refused").
TEST(ServerSentences, AConnectionNothingTakesIsSaidInTheProgramsOwnWords) {
    const std::uint16_t port = closed_port();
    const std::string refused = fmt::format("127.0.0.1 refused the connection on port {}.", port);
    struct Case {
        RemoteKind kind;
        std::function<std::optional<RemoteError>(const ServerPath&)> connect;
    };
    const auto by_ftp = [](const ServerPath& s) -> std::optional<RemoteError> {
        auto c = ftp_connect(s);
        return c ? std::nullopt : std::optional(c.error());
    };
    const auto by_dav = [](const ServerPath& s) -> std::optional<RemoteError> {
        auto c = dav_connect(s);
        return c ? std::nullopt : std::optional(c.error());
    };
    for (const Case& c : {Case{RemoteKind::Ftp, by_ftp}, Case{RemoteKind::Ftps, by_ftp}, Case{RemoteKind::Dav, by_dav},
                          Case{RemoteKind::Davs, by_dav}}) {
        SCOPED_TRACE(scheme_word(c.kind));
        const auto got = c.connect(ServerPath{.host = "127.0.0.1", .port = port, .kind = c.kind, .path = "/"});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, refused);
        EXPECT_EQ(got->kind, RemoteErrorKind::ConnectionRefused);
        // A host the name service doesn't know, as FTP has said it (and the
        // connection is not taken for made).
        const auto unknown = c.connect(ServerPath{.host = "no-such-host.invalid", .port = port, .kind = c.kind, .path = "/"});
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->text, "Couldn't find no-such-host.invalid.");
    }
}

TEST(ServerSentences, EachInTheProgramsOwnWords) {
    set_active_size_units(SizeUnits::Binary);
    testing::FakeDav full, plain;
    ASSERT_TRUE(full.start({"--no-room"})) << "python3 is needed for the fake WebDAV server";
    ASSERT_TRUE(plain.start());
    OldTlsFtp old_tls("1.1");
    ASSERT_TRUE(old_tls.started()) << "python3 and openssl are needed for the old TLS server";
    trust_test_authority_for_ftp(old_tls.authority());

    struct Case {
        const char* what;
        std::function<Said()> act;
        RemoteErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        {"a WebDAV server whose disk is full (507)",
         [&] {
             DavFs fs(full.server());
             testing::StringSource body("twelve bytes", 0);
             return said(fs.upload("/small507.txt", body, 12, testing::keep_going()).error());
         },
         RemoteErrorKind::StorageFull, "There isn't room on the server for this: its disk is full."},
        {"an answer cut short",
         [&] {
             DavFs fs(plain.server());
             testing::StringSink sink;
             return said(fs.download("/cut", sink, testing::keep_going()).error());
         },
         RemoteErrorKind::UnexpectedEof, "The server ended the connection with 990 B of its answer still to come."},
        {"an FTPS server that offers only TLS 1.1",
         [&] { return said(ftp_connect(old_tls.server()).error()); },
         RemoteErrorKind::Other,
         "The server offers only TLS 1.1, and this program takes TLS 1.2 and 1.3: older versions aren't safe to use."},
        {"a server that refuses every TLS version this program offers",
         [] { return Said{RemoteErrorKind::Other, *tls_version_text(SSL_R_TLSV1_ALERT_PROTOCOL_VERSION, 0)}; },
         RemoteErrorKind::Other,
         "The server takes none of the TLS versions this program offers: this program takes TLS 1.2 and 1.3, and "
         "the server only older ones, which aren't safe to use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Said got = c.act();
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.kind, c.kind);
    }
    trust_test_authority_for_ftp("");
}

}  // namespace
}  // namespace quill
