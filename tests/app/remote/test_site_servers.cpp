// The server windows against real servers on loopback, OpenSSH's sshd and
// ProFTPD (plain FTP), each started by its script in tests/servers: the
// round trip the connection log shows once a folder was listed, a link's
// Properties, a permission change that goes inside a folder, checked on
// disk, quick connect to a server's top, a kept password the server
// refuses, and a site signing in with a locked PuTTY key file. The
// application runs headless; questions are answered by a scripted handler.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include <fmt/format.h>
#include <thread>

#include "support/scoped_env.hpp"
#include "app/frames_until.hpp"
#include "app/app.hpp"
#include "app/files/files_toolbar.hpp"
#include "app/remote/remote_state.hpp"
#include "app/remote/server_windows.hpp"
#include "app/remote/site_form.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "gui/harness.hpp"
#include "support/memory_keychain.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the application's server functions against daemons started by shell scripts and compares
// the outcome with the served folder on disk. RealServer starts a daemon, reads its port and
// password from the files the script leaves, and stops it when destroyed. The fixture ties that
// server to an in-memory keychain, a scripted question handler and a headless App. Work proceeds
// while frames are drawn, so tests start an action, call frames_until with a condition and then
// look at status, properties or log. Settings for the server are published before a test connects.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Keeps a path one shell word even when it holds a blank, as "site key.ppk" does further down.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }
const std::string kServers = std::string(QUILL_SOURCE_DIR) + "/tests/servers/";

enum class Daemon { Sshd, Proftpd };

// One real server of the run, with the folder it serves and the address
// of that folder; stopped with the object.
class RealServer {
public:
    // Doesn't throw when a script fails: it keeps the exit status and returns early, leaving the
    // address empty. Check running() before using anything else. The port is read from a file
    // because the script decides it, and the password is set for ProFTPD alone.
    explicit RealServer(Daemon daemon) : daemon_(daemon) {
        const fs::path srv = dir_.path() / "srv";
        if (daemon == Daemon::Sshd) {
            status_ = std::system((kServers + "sshd.sh " + quoted(srv) + " key >/dev/null").c_str());
            if (status_ != 0) return;
            files_ = srv / "home";
            // The sftp address carries the full path of the served folder, since the server shows
            // the real file system. The ftp address below stops at the port because there the
            // served folder is the top.
            url_ = fmt::format("sftp://root@127.0.0.1:{}{}", read_text(srv / "port"), files_.string());
        } else {
            status_ = std::system(
                ("PROFTPD_TLS_REQUIRED=off " + kServers + "proftpd.sh " + quoted(srv) + " ca >/dev/null").c_str());
            if (status_ != 0) return;
            files_ = srv / "root";
            url_ = fmt::format("ftp://tester@127.0.0.1:{}", read_text(srv / "port"));
            password_ = read_text(srv / "password");
        }
    }
    // Runs before dir_ is destroyed, so the script and the pid file are still there to stop the
    // daemon with. The pid file is checked first, since a start that failed may not have left one.
    ~RealServer() {
        const fs::path srv = dir_.path() / "srv";
        if (daemon_ == Daemon::Sshd) {
            (void)std::system((kServers + "sshd.sh stop " + quoted(srv)).c_str());
        } else if (fs::exists(srv / "pid")) {
            (void)std::system(("kill " + read_text(srv / "pid") + " 2>/dev/null").c_str());
        }
    }
    bool running() const { return status_ == 0; }
    // Where the served folder lies on disk, and its address.
    const fs::path& files() const { return files_; }
    const std::string& url() const { return url_; }
    std::string at(const std::string& name) const { return url_ + "/" + name; }
    // The address cut down to its server, the form under which the log and the round trip are
    // looked up. It dereferences the result, so it needs a server that started.
    std::string root() const { return *server_root_of(url_); }
    const std::string& password() const { return password_; }
    fs::path user_key() const { return dir_.path() / "srv/user_key"; }

private:
    Daemon daemon_;
    testing::TempFolder dir_{"quill-site-real"};
    // Starts at -1, so running() is false until a script has reported success.
    int status_ = -1;
    fs::path files_;
    std::string url_, password_;
};

struct Case {
    Daemon daemon;
    const char* name;
};
// GoogleTest finds this by its name and prints the daemon's name in failure messages in place of
// the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Shared by all the suites below, each of which picks its own daemons as parameters. Every test
// gets a newly started server, keychain and App, so nothing learned from one server carries over
// to the next.
class ServerWindowsOnRealServers : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) QUILL_SKIP_OR_FAIL() << "the servers need root (accounts, port 990, the change of root)";
        install_sftp_connector();
        install_ftp_connectors();
        // Created after the check for root, so server_ stays null when the test is skipped.
        // TearDown runs even then and has to allow for it.
        server_ = std::make_unique<RealServer>(GetParam().daemon);
        ASSERT_TRUE(server_->running()) << "the server didn't start";
        set_keychain_store(keychain_);
        app_->switch_workspace(Workspace::Files);
        app_->files.network_listing_started = true;
        harness_.set_app(app_.get());
        // The application installs its question handler in its first frame;
        // the test answers in its place.
        harness_.frame();
        const std::string password = server_->password();
        // The handler holds its own copy of the password and a shared pointer to the record, not
        // the fixture itself, so a connection still finishing can call it without touching a
        // destroyed test.
        set_prompt_handler(std::make_shared<PromptHandler>([password, asked = asked_](const RemoteQuestion& q) {
            if (const auto* p = std::get_if<RemoteQuestion::Password>(&q.value)) {
                // Questions can come from a connection's thread while the test reads the list, so
                // both sides take this lock.
                std::lock_guard g(asked->lock);
                asked->passwords.push_back(*p);
                return RemoteAnswer{RemoteAnswer::Text{password, false}};
            }
            if (std::holds_alternative<RemoteQuestion::NewServerKey>(q.value) ||
                std::holds_alternative<RemoteQuestion::Unencrypted>(q.value))
                return RemoteAnswer{RemoteAnswer::Yes{false}};
            // Any other question is cancelled, so an unexpected one shows up as a failed
            // connection and not as a hang.
            return RemoteAnswer::cancel();
        }));
        SavedSite site{.url = server_->url()};
        if (GetParam().daemon == Daemon::Sshd) site.key = server_->user_key().string();
        // Publishing the site is what gives later connections its key, because the tests open
        // plain addresses without going through a saved site.
        publish_site_settings(site);
    }
    void TearDown() override {
        // The connection goes first, while the handler and the keychain it may use are still
        // installed.
        if (server_) disconnect_server(server_->url());
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds limit = 20s) {
        return testing::frames_until([&] { harness_.frame(); }, done, limit);
    }
    std::uint32_t mode(const std::string& rel) const {
        // Reads the disk and not the server's answer, so a change the server merely claims to have
        // made would be noticed. lstat keeps links from being followed.
        struct stat st{};
        ::lstat((server_->files() / rel).c_str(), &st);
        return st.st_mode & 07777;
    }
    std::string status() const { return app_->ops.status ? app_->ops.status->text : std::string(); }

    // The password questions the servers asked.
    struct Asked {
        std::mutex lock;
        std::vector<RemoteQuestion::Password> passwords;
    };
    // Shared with the handler, which may live longer than this object.
    std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
    std::string shown() const {
        const Location& place = app_->files.tab().place();
        return place.dir ? *place.dir : std::string();
    }

    std::shared_ptr<testing::MemoryKeychain> keychain_ = std::make_shared<testing::MemoryKeychain>();
    std::unique_ptr<RealServer> server_;
    gui::Harness harness_;
    std::unique_ptr<App> app_ = App::create(AppStart{});
};

TEST_P(ServerWindowsOnRealServers, TheLogShowsTheRoundTripOnceAFolderWasListed) {
    std::ofstream(server_->files() / "a.txt") << "a";
    const std::string root = server_->root();
    // Checked before anything connects, which makes the value seen later one that this test's own
    // listing produced.
    EXPECT_FALSE(round_trip_text(best_round_trip(root))) << "nothing was listed yet";
    app_->open_server_location(server_->url());
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: "); })) << status();
    // The status can say Connected before a listing has been timed, so this is waited for
    // separately.
    ASSERT_TRUE(frames_until([&] { return best_round_trip(root).has_value(); })) << "the folder was never listed";
    open_connection_log(*app_, server_->at("a.txt"));
    // The log was opened with the address of a file but belongs to the whole server, so the
    // address must be cut down to its root.
    EXPECT_EQ(app_->remote.log_root, root);
    harness_.frame();
    const auto text = round_trip_text(best_round_trip(root));
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::regex_match(*text, std::regex("Round trip: about [0-9]+ ms"))) << *text;
    // The log says what happened, and holds no password.
    const auto lines = connection_log_lines(root);
    ASSERT_FALSE(lines.empty());
    // The handler and the listing write lines of their own, so the Listed line is looked for
    // anywhere and not at a fixed place.
    bool listed = false;
    for (const LogLine& line : lines) {
        listed = listed || line.text.starts_with("Listed ");
        // sshd signs in by key and has no password here. Searching for an empty text succeeds at
        // position 0, which would fail the check on every line.
        if (!server_->password().empty()) {
            EXPECT_EQ(line.text.find(server_->password()), std::string::npos) << line.text;
        }
    }
    EXPECT_TRUE(listed);
}

TEST_P(ServerWindowsOnRealServers, ALinkShowsWhereItPoints) {
    std::ofstream(server_->files() / "plates.exr") << "frame";
    // The target is relative. Properties must show that text or a path ending in it, not the facts
    // of plates.exr, which is why Type below says Link.
    fs::create_symlink("plates.exr", server_->files() / "latest");
    open_remote_properties(*app_, server_->at("latest"));
    ASSERT_TRUE(frames_until([&] {
        const auto& props = app_->remote.props;
        // Waiting for either outcome lets a failed read stop the loop at once, and the assertion
        // after it then shows the server's message instead of a timeout.
        return props && (props->meta || props->error);
    }));
    const RemotePropsState& props = *app_->remote.props;
    ASSERT_FALSE(props.error) << *props.error;
    std::map<std::string, std::string> rows;
    for (const auto& [label, value] : remote_property_rows(props)) rows[label] = value;
    EXPECT_EQ(rows["Name"], "latest");
    EXPECT_EQ(rows["Type"], "Link");
    ASSERT_EQ(rows.count("Points to"), 1u);
    // Servers may report the target as it was written or as a full path, so both are accepted. The
    // slash in the second form keeps a name such as myplates.exr from passing.
    EXPECT_TRUE(rows["Points to"] == "plates.exr" || rows["Points to"].ends_with("/plates.exr")) << rows["Points to"];
}

TEST_P(ServerWindowsOnRealServers, RecursivePermissionsReachEveryItemInside) {
    fs::create_directories(server_->files() / "shot/renders");
    std::ofstream(server_->files() / "shot/renders/0001.exr") << "x";
    std::ofstream(server_->files() / "shot/notes.txt") << "y";
    // Set with chmod because modes given at creation are cut by the umask. All four start with
    // bits other than the expected ones, so an item the walk missed can't pass by chance.
    for (const char* p : {"shot", "shot/renders"}) ::chmod((server_->files() / p).c_str(), 0777);
    for (const char* p : {"shot/renders/0001.exr", "shot/notes.txt"}) ::chmod((server_->files() / p).c_str(), 0666);
    // The window's facts of the folder first, as Properties reads them.
    open_remote_properties(*app_, server_->at("shot"));
    ASSERT_TRUE(frames_until([&] {
        const auto& props = app_->remote.props;
        return props && (props->meta || props->error);
    }));
    RemotePropsState& props = *app_->remote.props;
    ASSERT_TRUE(props.meta) << props.error.value_or("");
    EXPECT_TRUE(props.meta->is_dir);
    // The editor starts with the permission bits alone, without the folder's type bits.
    EXPECT_EQ(props.bits, 0777u);
    EXPECT_TRUE(server_features(props.path).can_change_permissions);
    // What Apply runs with 640 and "Also everything inside".
    const PermissionResult done = set_permissions_job(props.path, 0640, true);
    ASSERT_FALSE(done.error) << *done.error;
    // Two folders and two files. The folder the job was started on counts as well.
    EXPECT_EQ(done.changed, 4u);
    EXPECT_EQ(permission_result_text(done.changed), "\u2714 Changed 4 items.");
    // 640 gives folders 750: owner and group have read and so gain run, while others get nothing.
    EXPECT_EQ(mode("shot"), 0750u);
    EXPECT_EQ(mode("shot/renders"), 0750u);
    EXPECT_EQ(mode("shot/renders/0001.exr"), 0640u);
    EXPECT_EQ(mode("shot/notes.txt"), 0640u);
    const auto lines = connection_log_lines(server_->root());
    ASSERT_FALSE(lines.empty());
    // The log line names just the path on the server, so it is taken out of the full address
    // before comparing.
    const std::string folder = *parse_server_path(props.path).transform([](const ServerPath& s) { return s.path; });
    EXPECT_EQ(lines.back().text, "Permissions of " + folder + " set to 750 (4 items)");
}

TEST_P(ServerWindowsOnRealServers, QuickConnectToTheServerItselfOpensItsStartFolder) {
    const std::string root = server_->root();
    // The root and a slash, with no folder named. Which folder opens is then up to the server's
    // sign-in.
    app_->files.quick_connect_text = root + "/";
    quick_connect(*app_);
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: ") || app_->ops.status->error; }))
        << status();
    // SFTP sessions of this server start in its home folder; the FTP
    // server's sign-in lands at the top of its change of root.
    const std::string start = GetParam().daemon == Daemon::Sshd ? server_->url() : root + "/";
    EXPECT_EQ(status(), "Connected: " + start);
    EXPECT_EQ(shown(), start);
}

// A password kept in the keyring that the server refuses is deleted from
// it, and the user is asked again, told that it didn't work.
class SignInOnRealServers : public ServerWindowsOnRealServers {};

TEST_P(SignInOnRealServers, ARefusedKeptPasswordIsForgottenAndAskedAgain) {
    const ServerPath server = *parse_server_path(server_->url());
    const std::string account = account_text(server);
    // A password still cached from earlier in the process could be used ahead of the keychain, and
    // then the old one planted next would never be tried.
    forget_cached_password(account);
    keychain_->entries[account] = "an old password";
    app_->open_server_location(server_->url() + "/");
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: ") || app_->ops.status->error; }))
        << status();
    EXPECT_TRUE(status().starts_with("Connected: ")) << status();
    // The handler may still be called from another thread, so the record is read under its lock.
    std::lock_guard g(asked_->lock);
    // One question and not two: the kept password was tried silently first, and the user was asked
    // only after the server had refused it.
    ASSERT_EQ(asked_->passwords.size(), 1u);
    EXPECT_TRUE(asked_->passwords.front().again);
    EXPECT_EQ(asked_->passwords.front().server, server_->root());
    // The refused entry is gone, and the password that worked wasn't stored in its place.
    EXPECT_EQ(keychain_->entries.count(account), 0u);
}

// A saved site whose key file is a PuTTY key file with a passphrase:
// opening it asks for the passphrase once and connects.
class KeyFilesOnRealServers : public ServerWindowsOnRealServers {};

TEST_P(KeyFilesOnRealServers, APuttyKeyFileWithAPassphraseSignsIn) {
    if (std::system("command -v puttygen >/dev/null") != 0) {
        const char* ci = std::getenv("CI");
        // On a build machine a missing tool has to fail, since a skip there would go unnoticed.
        // Elsewhere the test is merely skipped.
        if (ci && std::string_view(ci) == "true") FAIL() << "needs puttygen";
        GTEST_SKIP() << "needs puttygen";
    }
    testing::TempFolder keys{"quill-site-key"};
    // The blank in the name is there on purpose: the path has to survive settings, the question
    // and the comparison at the end unchanged.
    const fs::path ppk = keys.path() / "site key.ppk";
    const fs::path pass = keys.path() / "pass";
    std::ofstream(pass) << "site pass\n";
    // Converts the server's own user key, so the account already accepts it. The passphrase is
    // read from a file because puttygen would otherwise ask for it on a terminal.
    ASSERT_EQ(std::system(("puttygen " + quoted(server_->user_key()) + " -O private -o " + quoted(ppk) +
                           " --new-passphrase " + quoted(pass))
                              .c_str()),
              0);
    // Without this a running SSH agent could offer a key of its own, and the sign-in might succeed
    // without the key file being opened.
    const testing::ScopedEnv no_agent("SSH_AUTH_SOCK", std::nullopt);
    // Takes the place of the settings SetUp published, which named the unlocked key and would have
    // signed in without a question.
    publish_site_settings(SavedSite{.url = server_->url(), .key = ppk.string()});
    auto asked = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    // Replaces the fixture's handler, which would have cancelled a passphrase question. Password
    // questions are cancelled here, so the key is the only way in.
    set_prompt_handler(std::make_shared<PromptHandler>([asked, lock](const RemoteQuestion& q) {
        if (const auto* p = std::get_if<RemoteQuestion::Passphrase>(&q.value)) {
            std::lock_guard g(*lock);
            asked->push_back(p->key_file);
            return RemoteAnswer{RemoteAnswer::Text{"site pass", false}};
        }
        if (std::holds_alternative<RemoteQuestion::NewServerKey>(q.value)) return RemoteAnswer{RemoteAnswer::Yes{false}};
        return RemoteAnswer::cancel();
    }));
    app_->open_server_location(server_->url());
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: ") || app_->ops.status->error; }))
        << status();
    EXPECT_EQ(status(), "Connected: " + server_->url());
    EXPECT_EQ(shown(), server_->url());
    std::lock_guard g(*lock);
    // Exactly one entry: the passphrase was asked for once, under the path as the site has it, and
    // remembered for the rest of the sign-in.
    EXPECT_EQ(*asked, std::vector<std::string>{ppk.string()});
}

// The daemon's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Daemons, ServerWindowsOnRealServers,
                         ::testing::Values(Case{Daemon::Sshd, "sshd"}, Case{Daemon::Proftpd, "proftpd"}),
                         [](const auto& info) { return std::string(info.param.name); });
// The sshd signs in with its key: only the FTP server asks for passwords.
INSTANTIATE_TEST_SUITE_P(Daemons, SignInOnRealServers, ::testing::Values(Case{Daemon::Proftpd, "proftpd"}),
                         [](const auto& info) { return std::string(info.param.name); });
// Runs with sshd alone, because an FTP sign-in has no use for a key file.
INSTANTIATE_TEST_SUITE_P(Daemons, KeyFilesOnRealServers, ::testing::Values(Case{Daemon::Sshd, "sshd"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quill
