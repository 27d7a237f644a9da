// What the server layers say where a server's own words, or a library's,
// used to reach the user: each case is acted out against a real server on
// loopback (the scripted WebDAV server, an FTPS server offering only TLS
// 1.1) where one can show it, and the sentence the user reads is compared.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fmt/format.h>

#include <functional>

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
