// SFTP connections to a real OpenSSH sshd on loopback: sign-in by agent,
// key file and password, server keys, the failures a user meets, large
// folders and files, and a server that stops answering.
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/file_streams.hpp"
#include "fsys/sftp/sftp_fs.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "platform/mounts.hpp"
#include "support/channel_wait.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

using testing::quoted;
using testing::trimmed_text;
using testing::shell;
using testing::Sshd;

// The questions asked, and scripted answers.
struct Questions {
    // The handler can run on another thread than the test's, so the list is written and read under
    // this lock.
    std::mutex lock;
    std::vector<std::string> asked;
    // By default a new key is accepted for this run without being written to a known_hosts file.
    RemoteAnswer new_key = RemoteAnswer{RemoteAnswer::Yes{false}};
    std::string password, passphrase;
    // When set, the passphrases typed in turn; then the question is cancelled.
    std::optional<std::deque<std::string>> passphrases;
    // Runs on the thread that asks, before the answer is given, so a test can hold a question
    // open.
    std::function<void()> while_asking;

    void install() {
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) -> RemoteAnswer {
            // Called before the lock is taken: a hook that blocks would otherwise block list() as
            // well.
            if (while_asking) while_asking();
            std::lock_guard guard(lock);
            if (std::holds_alternative<RemoteQuestion::NewServerKey>(q.value)) {
                asked.push_back("new key");
                return new_key;
            }
            if (auto* c = std::get_if<RemoteQuestion::ChangedServerKey>(&q.value)) {
                asked.push_back("changed key at " + c->recorded_at);
                // Says yes on purpose, so that a refused connection shows that the answer doesn't
                // count for a changed key.
                return RemoteAnswer{RemoteAnswer::Yes{true}};
            }
            if (auto* p = std::get_if<RemoteQuestion::Password>(&q.value)) {
                asked.push_back(p->again ? "password again" : "password");
                return RemoteAnswer{RemoteAnswer::Text{password, false}};
            }
            if (auto* p = std::get_if<RemoteQuestion::Passphrase>(&q.value)) {
                asked.push_back(p->again ? "passphrase again" : "passphrase");
                // Without a script, the one fixed passphrase answers each question. With the
                // script {"wrong"}, the first question gets "wrong" and the second is cancelled.
                if (!passphrases) return RemoteAnswer{RemoteAnswer::Text{passphrase, false}};
                if (passphrases->empty()) return RemoteAnswer::cancel();
                const std::string next = passphrases->front();
                passphrases->pop_front();
                return RemoteAnswer{RemoteAnswer::Text{next, false}};
            }
            asked.push_back("other");
            return RemoteAnswer::cancel();
        }));
    }
    std::vector<std::string> list() {
        std::lock_guard guard(lock);
        // Returns a copy made under the lock, so the caller can go through it or change it while
        // questions still arrive.
        return asked;
    }
};

// A keychain that holds nothing, so that no test reaches the system's.
struct EmptyKeychain final : KeychainStore {
    std::optional<std::string> read(std::string_view) override { return std::nullopt; }
    // Reports success but stores nothing, so a password can't come back from here in a later
    // connection.
    Result<void> write(std::string_view, std::string_view) override { return {}; }
    void remove(std::string_view) override {}
};

class SftpSshd : public ::testing::Test {
protected:
    testing::TempFolder profile{"quill-profile"};
    testing::TempFolder appdata{"quill-appdata"};
    Questions questions;
    // Empty while no agent runs. A test that kills its agent must clear this too, or TearDown
    // would send a signal to a process id that is no longer its own.
    std::string agent_pid;

    void SetUp() override {
        if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
        ::setenv("USERPROFILE", profile.str().c_str(), 1);
        ::setenv("APPDATA", appdata.str().c_str(), 1);
        ::unsetenv("SSH_AUTH_SOCK");
        fs::create_directories(profile.path() / ".ssh");
        set_keychain_store(std::make_shared<EmptyKeychain>());
        questions.install();
        // Both settings outlive a test, and some tests shorten them (250 ms between probes, 400 or
        // 1500 ms to connect), so they are put back for each test.
        set_keepalive_interval(std::chrono::milliseconds(30000));
        set_connect_limit(std::chrono::milliseconds(20000));
    }
    void TearDown() override {
        // The handler points into the questions member and has to go before the fixture does.
        set_prompt_handler(nullptr);
        if (!agent_pid.empty()) shell("kill " + agent_pid);
        ::unsetenv("SSH_AUTH_SOCK");
    }
    // An ssh-agent holding the given keys (none for an empty one).
    void start_agent(const std::vector<fs::path>& keys) {
        // The socket path is the same for each agent of a test, so an earlier agent must be ended
        // before another is started.
        const fs::path sock = profile.path() / "agent.sock";
        std::string out;
        {
            FILE* p = ::popen(("ssh-agent -a " + quoted(sock) + " -s").c_str(), "r");
            char buf[512];
            while (p && std::fgets(buf, sizeof buf, p)) out += buf;
            if (p) ::pclose(p);
        }
        const auto at = out.find("SSH_AGENT_PID=");
        ASSERT_NE(at, std::string::npos) << out;
        // Cuts out the digits between "SSH_AGENT_PID=", which has 14 characters, and the next
        // semicolon. With the text found at 60 and the semicolon at 78, 78 - 60 - 14 leaves the 4
        // digits of "4711".
        agent_pid = out.substr(at + 14, out.find(';', at) - at - 14);
        ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
        for (const auto& k : keys) ASSERT_EQ(shell("ssh-add -q " + quoted(k) + " 2>/dev/null"), 0);
    }
    // Signs in to a started server with its user key as the default key.
    void connect_with_default_key(const Sshd& d, std::shared_ptr<RemoteFs>& connection) {
        // A failed ASSERT leaves just this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(d.started, 0);
        use_default_key(d);
        auto made = sftp_connect(d.server(), std::nullopt);
        ASSERT_TRUE(made) << made.error().text;
        connection = std::move(*made);
    }
    void use_default_key(const Sshd& d, const std::string& passphrase = "") {
        const fs::path key = profile.path() / ".ssh" / "id_ed25519";
        // Works on a copy, so that a passphrase set below doesn't lock the server's own user_key,
        // which other steps use without one. Overwriting allows a call for each case.
        fs::copy_file(d.srv() / "user_key", key, fs::copy_options::overwrite_existing);
        if (!passphrase.empty()) {
            ASSERT_EQ(shell("ssh-keygen -q -p -P '' -N '" + passphrase + "' -f " + quoted(key)), 0);
        }
    }
};

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    // Linux keeps one folder per thread here, and its comm file holds the thread's name.
    for (const auto& e : fs::directory_iterator("/proc/self/task")) names.push_back(trimmed_text(e.path() / "comm"));
    return names;
}

TEST_F(SftpSshd, AgentKeyOpensTheTempHomeOnTwoNamedWorkers) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    std::ofstream(d.home() / "fixture.txt") << "hello";
    // No key is put into the .ssh folder, so the sign-in can come only from the agent.
    start_agent({d.srv() / "user_key"});
    auto made = sftp_connect(d.server(), std::nullopt);
    ASSERT_TRUE(made) << made.error().text;
    auto start = (*made)->start_folder();
    ASSERT_TRUE(start) << start.error().text;
    // Both paths are resolved first, since one folder can have two spellings when a symbolic link
    // leads to it.
    EXPECT_EQ(fs::canonical(*start), fs::canonical(d.home()));
    auto listed = (*made)->list(*start);
    ASSERT_TRUE(listed) << listed.error().text;
    // Exactly one entry means that "." and ".." aren't part of the listing.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "fixture.txt");
    EXPECT_EQ((*listed)[0].meta.size, 5u);
    EXPECT_EQ(questions.list(), std::vector<std::string>{"new key"});
    // The two workers stay; the threads of blocking work have ended.
    long workers = -1;
    // Threads of finished work may take a moment to end, so the count is tried up to 50 times, 20
    // ms apart: about a second.
    for (int i = 0; i < 50; ++i) {
        const auto names = thread_names();
        workers = std::count(names.begin(), names.end(), "vornik-ssh");
        if (workers == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(workers, 2);
    EXPECT_TRUE((*made)->is_alive());
    // Dropping it returns at once; the disconnect follows in the background.
    const auto dropped_at = std::chrono::steady_clock::now();
    made->reset();
    // Reset only lets go of the connection. The disconnect is looked for afterwards in the
    // server's log, for up to 100 rounds of 20 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, std::chrono::milliseconds(100));
    for (int i = 0; i < 100 && d.log().find("Received disconnect") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(d.log().find(":11:"), std::string::npos) << d.log();
}

TEST_F(SftpSshd, AKeyQuestionLeftOpenPastTheLimitTimesOutAndIsStillRecorded) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    set_connect_limit(std::chrono::milliseconds(1500));
    // The question stays open until the connect has given up; the thread
    // that asked records the answer and then ends.
    std::promise<void> answer;
    // The hook is stored in a std::function, which needs a copyable target. A plain future can't
    // be copied, a shared one can.
    auto answered = answer.get_future().share();
    // Written by the asking thread and read by the test, hence atomic. Zero means that the
    // question was never asked.
    std::atomic<pid_t> asking{0};
    questions.while_asking = [&asking, answered] {
        asking = ::gettid();
        answered.wait();
    };
    auto timed = sftp_connect(d.server(), std::nullopt);
    // Set only once sftp_connect has returned, so the question is sure to have outlasted the
    // limit.
    answer.set_value();
    ASSERT_FALSE(timed);
    // The limit is 1500 ms here, yet the sentence says 20 seconds: its wording doesn't follow the
    // limit that was set.
    EXPECT_EQ(timed.error(), (RemoteError{RemoteErrorKind::TimedOut, "127.0.0.1 didn't answer within 20 seconds."}));
    ASSERT_NE(asking.load(), 0);
    const fs::path asker = fs::path("/proc/self/task") / std::to_string(asking.load());
    // The thread's folder disappears when the thread ends. By then the answer has been recorded,
    // and nothing can be calling the hook that is cleared next.
    ASSERT_TRUE(testing::wait_until([&] { return !fs::exists(asker); }, std::chrono::seconds(10)));
    questions.while_asking = nullptr;
    // The late acceptance counts for the next connection: no question.
    auto next = sftp_connect(d.server(), std::nullopt);
    ASSERT_TRUE(next) << next.error().text;
    // The one question is that of the timed-out attempt; the second connection added none.
    EXPECT_EQ(questions.list().size(), 1u);
}

TEST_F(SftpSshd, SignInOrder) {
    struct Case {
        const char* what;
        const char* variant;
        // With a key, the agent holds one the server doesn't know, so in either case the agent
        // can't sign in and the next method gets its turn.
        bool agent_with_key, empty_agent;
        std::string default_key_passphrase;  // "-" for no default key
        bool choose_key;
        // The whole list is compared, so both a question too many and a wrong order fail the case.
        std::vector<std::string> expected;
    };
    // The password-only row has a locked default key in place. Since no passphrase is asked for,
    // the key can't have been unlocked. In the last row the chosen key has no passphrase, so it
    // passes without a question and the password follows as the second step.
    const std::vector<Case> cases{
        {"an empty agent, then the key file", "key", false, true, "", false, {"new key"}},
        {"a key with a passphrase asks once", "key", false, false, "pw", false, {"new key", "passphrase"}},
        {"a password-only server reads no key", "password", true, false, "pw", false, {"new key", "password"}},
        {"the key, then the password", "key+password", false, false, "-", true, {"new key", "password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sshd d(c.variant);
        // Checked before the comparison with 0, so that a run without root is told apart from a
        // server that failed to start.
        if (d.started == 77) QUILL_SKIP_OR_FAIL() << "a throwaway account needs root";
        ASSERT_EQ(d.started, 0);
        // Clears the key of the case before, so that a row with "-" really has no default key.
        fs::remove_all(profile.path() / ".ssh");
        fs::create_directories(profile.path() / ".ssh");
        if (c.default_key_passphrase != "-") use_default_key(d, c.default_key_passphrase);
        if (c.agent_with_key || c.empty_agent) {
            // A key the server doesn't know, so that the agent is refused.
            const fs::path other = profile.path() / "other_key";
            // ssh-keygen asks before it overwrites a file, so the pair of an earlier case is
            // removed first.
            fs::remove(other);
            fs::remove(profile.path() / "other_key.pub");
            ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted(other)), 0);
            start_agent(c.agent_with_key ? std::vector<fs::path>{other} : std::vector<fs::path>{});
        }
        questions.password = d.password;
        questions.passphrase = "pw";
        {
            std::lock_guard guard(questions.lock);
            questions.asked.clear();
        }
        // The key is either named outright or left to be found as the agent's or the default one.
        auto made = sftp_connect(d.server(), c.choose_key ? std::optional<std::string>((d.srv() / "user_key").string())
                                                          : std::nullopt);
        ASSERT_TRUE(made) << made.error().text << "\n" << d.log();
        EXPECT_TRUE((*made)->start_folder());
        EXPECT_EQ(questions.list(), c.expected);
        // The next case may start an agent on the same socket path, so this one ends within its
        // own turn.
        if (!agent_pid.empty()) shell("kill " + agent_pid);
        agent_pid.clear();
        ::unsetenv("SSH_AUTH_SOCK");
        // The password is remembered by account. Without this, a later case for the same account
        // would sign in from memory and its expected question would be missing.
        forget_cached_password(account_text(d.server()));
    }
}

// The tool a test needs: missing, it skips, or fails under CI=true.
#define REQUIRE_TOOL(name)                                                            \
    do {                                                                              \
        if (shell("command -v " name " >/dev/null") != 0) {                           \
            const char* ci = std::getenv("CI");                                       \
            if (ci && std::string_view(ci) == "true") FAIL() << "needs " name;        \
            GTEST_SKIP() << "needs " name;                                            \
        }                                                                             \
    } while (0)

// The questions asked but the server-key one (asked at the first
// connection of the run only).
std::vector<std::string> key_questions(Questions& questions) {
    auto asked = questions.list();
    // Changes the copy from list(), not the record itself.
    std::erase(asked, "new key");
    return asked;
}

// The key types signed with, as ssh-keygen makes them.
struct KeyKind {
    const char* name;
    const char* keygen;
};
// The three ECDSA sizes are listed one by one because each curve is a key type of its own in SSH.
const std::vector<KeyKind> kKeyKinds{
    {"ed25519", "-t ed25519"},       {"rsa", "-t rsa -b 2048"},       {"p256", "-t ecdsa -b 256"},
    {"p384", "-t ecdsa -b 384"},     {"p521", "-t ecdsa -b 521"},
};

// A new OpenSSH key in the folder, accepted by the server.
fs::path server_accepted_key(const Sshd& d, const fs::path& folder, const KeyKind& kind) {
    const fs::path key = folder / kind.name;
    EXPECT_EQ(shell(std::string("ssh-keygen -q ") + kind.keygen + " -N '' -C 'test key' -f " + quoted(key)), 0);
    // Appends, so keys accepted earlier stay valid. sshd reads the file at each sign-in and needs
    // no restart.
    EXPECT_EQ(shell("cat " + quoted(fs::path(key.string() + ".pub")) + " >> " + quoted(d.srv() / "authorized_keys")), 0);
    return key;
}

// The key as a PuTTY key file of the version; `params` are more of
// puttygen's --ppk-param values.
fs::path putty_key_file(const fs::path& key, int version, const std::string& passphrase,
                        const std::string& params = "") {
    // The name carries every choice, so no two variants of a key share a file. For
    // "kdf=argon2id,memory=1024,passes=1" the first comma is at 12, and 8 characters from position
    // 4 give "argon2id"; a locked rsa key becomes "rsa-v3-locked-argon2id.ppk". Passphrases are
    // remembered by path, so a shared name could also hide a question.
    const fs::path out = key.string() + "-v" + std::to_string(version) + (passphrase.empty() ? "" : "-locked") +
                         (params.empty() ? "" : "-" + params.substr(4, params.find(',') - 4)) + ".ppk";
    const fs::path pass = key.string() + ".pass";
    // puttygen takes the new passphrase from a file, which keeps it from asking on the terminal.
    // For a key without one, /dev/null serves as the empty file.
    std::ofstream(pass, std::ios::trunc) << passphrase << "\n";
    const std::string ppk_params = "version=" + std::to_string(version) + (params.empty() ? "" : "," + params);
    EXPECT_EQ(shell("puttygen " + quoted(key) + " -O private -o " + quoted(out) + " --ppk-param " + ppk_params +
                    " --new-passphrase " + (passphrase.empty() ? std::string("/dev/null") : quoted(pass))),
              0);
    return out;
}

TEST_F(SftpSshd, PuttyKeyFilesSignIn) {
    REQUIRE_TOOL("puttygen");
    Sshd d;
    ASSERT_EQ(d.started, 0);
    questions.passphrase = "correct horse";
    // Version 3 files under each Argon2 kind in turn (small costs keep it quick).
    const std::vector<std::string> kdfs{"kdf=argon2id,memory=1024,passes=1", "kdf=argon2i,memory=2048,passes=2",
                                        "kdf=argon2d,memory=1024,passes=1,parallel=2"};
    int turn = 0;
    for (const auto& kind : kKeyKinds) {
        const fs::path key = server_accepted_key(d, profile.path(), kind);
        // Five key kinds, two versions, each with and without a passphrase, make 20 sign-ins to
        // the same server.
        for (int version : {2, 3}) {
            for (const std::string passphrase : {"", "correct horse"}) {
                // Only locked version 3 files take a turn, one for each key kind. The turns 0 to 4
                // give argon2id, argon2i, argon2d, argon2id and argon2i, so each Argon2 kind is
                // used at least once.
                const std::string params = version == 3 && !passphrase.empty() ? kdfs[turn++ % kdfs.size()] : "";
                const fs::path ppk = putty_key_file(key, version, passphrase, params);
                SCOPED_TRACE(ppk.filename().string());
                {
                    std::lock_guard guard(questions.lock);
                    // The server stays the same through the loop, so the questions of the file
                    // before must go, or they would be counted for this one.
                    questions.asked.clear();
                }
                auto made = sftp_connect(d.server(), ppk.string());
                ASSERT_TRUE(made) << made.error().text << "\n" << d.log();
                EXPECT_TRUE((*made)->start_folder());
                const std::vector<std::string> expected =
                    passphrase.empty() ? std::vector<std::string>{} : std::vector<std::string>{"passphrase"};
                // A locked file asks exactly once. A "passphrase again" here would mean that the
                // right passphrase didn't open the file the first time.
                EXPECT_EQ(key_questions(questions), expected);
            }
        }
    }
}

TEST_F(SftpSshd, PuttyKeyFileWrongPassphraseAndDamage) {
    REQUIRE_TOOL("puttygen");
    Sshd d;
    ASSERT_EQ(d.started, 0);
    const fs::path key = server_accepted_key(d, profile.path(), kKeyKinds[0]);
    // A file changed in one place: the first hex digit of its MAC, or one
    // letter of its private lines.
    auto damaged = [](const fs::path& ppk, const std::string& marker) {
        std::ifstream in(ppk);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto at = text.find(marker) + marker.size();
        // The value after this marker is a line count, so the position moves on to the data. In
        // "Private-Lines: 1\nAAAA" the line feed is at 16, and 19 is the third letter of the next
        // line.
        if (marker == "Private-Lines: ") at = text.find('\n', at) + 3;
        // The new character differs from the old one whatever that was. Both 0 and 1 are valid in
        // hex and in base64, so the file still parses and just its integrity check fails.
        text[at] = text[at] == '0' ? '1' : '0';
        // Written beside the original, which other cases still use undamaged.
        const fs::path out = ppk.string() + ".damaged";
        std::ofstream(out, std::ios::trunc) << text;
        return out;
    };
    // The same file with CR LF line ends, as written on Windows.
    auto crlf = [](const fs::path& ppk) {
        std::ifstream in(ppk);
        std::string text, line;
        while (std::getline(in, line)) text += line + "\r\n";
        const fs::path out = ppk.string() + ".crlf";
        // Binary mode writes the CR LF pairs exactly as they were put together above.
        std::ofstream(out, std::ios::trunc | std::ios::binary) << text;
        return out;
    };
    struct Case {
        const char* what;
        fs::path file;
        // One entry for each passphrase question; once they run out, the next question is
        // cancelled.
        std::vector<std::string> typed;
        bool signs_in;
        std::vector<std::string> asked;  // but the server-key question
        bool locked;  // what read_key_file says without a passphrase
    };
    // These two files are shared: the damaged and the CR LF variants are made from them, and v2 is
    // also used in two cases.
    const fs::path v2 = putty_key_file(key, 2, "right"), v3 = putty_key_file(key, 3, "right");
    const fs::path plain2 = putty_key_file(key, 2, ""), plain3 = putty_key_file(key, 3, "");
    // A file that gives no key is passed over without a word, and the
    // sign-in goes on to the password.
    const std::vector<Case> cases{
        {"v2, a wrong passphrase first", v2, {"wrong", "right"}, true, {"passphrase", "passphrase again"}, true},
        {"v3, a wrong passphrase first", v3, {"wrong", "right"}, true, {"passphrase", "passphrase again"}, true},
        {"v3 with CR LF line ends", crlf(v3), {"right"}, true, {"passphrase"}, true},
        {"v2, only wrong ones, then cancelled", v2, {"wrong"}, false,
         {"passphrase", "passphrase again", "password"}, true},
        {"v2, a damaged MAC", damaged(plain2, "Private-MAC: "), {}, false, {"password"}, false},
        {"v3, a damaged MAC", damaged(plain3, "Private-MAC: "), {}, false, {"password"}, false},
        {"v3, damaged private lines", damaged(plain3, "Private-Lines: "), {}, false, {"password"}, false},
        {"v3 locked, a damaged MAC fails every passphrase", damaged(v3, "Private-MAC: "), {"right"}, false,
         {"passphrase", "passphrase again", "password"}, true},
    };
    // The last row types the right passphrase, yet the damaged MAC makes it look like a wrong one.
    // So the question comes again, finds the script empty and is cancelled, and the sign-in goes
    // on to the password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        questions.passphrases = std::deque<std::string>(c.typed.begin(), c.typed.end());
        // The first case opens v2 with the right passphrase. If that stayed in memory, the later
        // case with wrong ones only would sign in without asking.
        forget_cached_password("ssh-key:" + c.file.string());
        forget_cached_password(account_text(d.server()));
        {
            std::lock_guard guard(questions.lock);
            questions.asked.clear();
        }
        // Read without a passphrase, none of these files gives a key. The locked flag tells a file
        // that needs a passphrase from one that is damaged and would gain nothing from a question.
        const auto unread = read_key_file(c.file.string(), std::nullopt);
        ASSERT_FALSE(unread);
        EXPECT_EQ(unread.error().locked, c.locked);
        auto made = sftp_connect(d.server(), c.file.string());
        // EXPECT lets the remaining cases run after a failure. The error text is read only when
        // there is no connection to hold.
        EXPECT_EQ(made.has_value(), c.signs_in) << (made ? "" : made.error().text);
        if (!c.signs_in && !made) {
            EXPECT_EQ(made.error().text, "127.0.0.1 didn't accept the sign-in for root.");
        }
        EXPECT_EQ(key_questions(questions), c.asked);
    }
}

TEST_F(SftpSshd, AnAgentCertificateSignsInWithThePlainKeyInsideIt) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    // The authority is made for this test and isn't entered in the server's settings, so a
    // certificate signed by it means nothing to that server.
    const fs::path ca = profile.path() / "ca";
    ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted(ca)), 0);
    for (const auto& kind : {kKeyKinds[0], kKeyKinds[1], kKeyKinds[2]}) {
        SCOPED_TRACE(kind.name);
        const fs::path key = server_accepted_key(d, profile.path(), kind);
        // The server knows the plain key and trusts no certificate authority.
        ASSERT_EQ(shell("ssh-keygen -q -s " + quoted(ca) + " -I tester -n root " + quoted(fs::path(key.string() + ".pub"))), 0);
        // The agent holds the certificate alone: the plain key is taken out again.
        start_agent({key});
        // ssh-add loads a certificate lying beside the key along with the key itself. With -k, -d
        // takes out just the plain key.
        ASSERT_EQ(shell("ssh-add -q -k -d " + quoted(fs::path(key.string() + ".pub")) + " 2>/dev/null"), 0);
        FILE* listing = ::popen("ssh-add -L", "r");
        // An RSA certificate makes a long line. fgets would split a line longer than the buffer,
        // and its rest would count as another key.
        char line[16 * 1024];
        std::vector<std::string> held;
        while (listing && std::fgets(line, sizeof line, listing)) held.emplace_back(line, std::strcspn(line, " "));
        if (listing) ::pclose(listing);
        // One entry left, and a certificate by its type, proves that the removal worked. With the
        // plain key still held, the sign-in below would show nothing.
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(held[0].ends_with("-cert-v01@openssh.com")) << held[0];

        // The .ssh folder holds no key in this test, so the agent is the sole source of one.
        auto made = sftp_connect(d.server(), std::nullopt);
        ASSERT_TRUE(made) << made.error().text << "\n" << d.log();
        EXPECT_TRUE((*made)->start_folder());
        made->reset();
        // Accepted as the plain key, never as the certificate.
        EXPECT_EQ(d.log().find("-CERT"), std::string::npos) << d.log();
        // The next kind needs an agent that doesn't hold this certificate, or the count of 1 above
        // would fail.
        shell("kill " + agent_pid);
        agent_pid.clear();
        ::unsetenv("SSH_AUTH_SOCK");
    }
}

TEST_F(SftpSshd, KeyboardInteractiveTakesThePassword) {
    Sshd d("kbdint");
    if (d.started == 77) QUILL_SKIP_OR_FAIL() << "a throwaway account needs root";
    ASSERT_EQ(d.started, 0);
    questions.password = d.password;
    auto made = sftp_connect(d.server(), std::nullopt);
    // Told by the server's log: PAM is mentioned, but the log shows neither an accepted sign-in
    // nor a failed authentication, so PAM itself couldn't run. A password that was really rejected
    // still fails the ASSERT below.
    if (!made && d.log().find("pam") != std::string::npos && d.log().find("Accepted") == std::string::npos &&
        d.log().find("PAM: Authentication failure") == std::string::npos)
        QUILL_SKIP_OR_FAIL() << "PAM doesn't run here: " << d.log();
    ASSERT_TRUE(made) << made.error().text << "\n" << d.log();
    EXPECT_TRUE((*made)->start_folder());
    // One password question is enough, although the server asks through its own prompt and not for
    // a password directly.
    EXPECT_EQ(questions.list(), (std::vector<std::string>{"new key", "password"}));
}

TEST_F(SftpSshd, ThreeWrongPasswordsDisconnectAndForgetThePassword) {
    Sshd d("password");
    if (d.started == 77) QUILL_SKIP_OR_FAIL() << "a throwaway account needs root";
    ASSERT_EQ(d.started, 0);
    // The handler gives this same answer each time, so none of the attempts can succeed.
    questions.password = "wrong";
    auto made = sftp_connect(d.server(), std::nullopt);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), (RemoteError{RemoteErrorKind::PermissionDenied,
                                         "127.0.0.1 didn't accept the sign-in for " + d.user + "."}));
    // Three attempts: the first question and two repeats, after which there is no fourth.
    EXPECT_EQ(questions.list(), (std::vector<std::string>{"new key", "password", "password again", "password again"}));
    // A rejected password must not stay in memory, or the next connection would try it again
    // without asking.
    EXPECT_FALSE(cached_password(account_text(d.server())));
    // The disconnect reaches the log a little later, so the loop waits up to 50 times 20 ms.
    for (int i = 0; i < 50 && d.log().find("Received disconnect") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(d.log().find(":11:"), std::string::npos) << d.log();
}

TEST_F(SftpSshd, FailuresBeforeTheHandshake) {
    // The silent listener below uses up the whole limit, so a short one keeps the test quick.
    set_connect_limit(std::chrono::milliseconds(400));
    // A listener that never speaks.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address still has port 0, which lets the kernel pick a free port; getsockname then reads
    // it back.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes TCP connections for a listening socket even when nothing calls accept.
    // So the client gets connected and then waits for a greeting that doesn't come.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t silent_port = ntohs(a.sin_port);
    // A port nobody listens on.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address now holds the silent listener's port, so it goes back to 0 to get a different
    // one.
    a.sin_port = 0;
    ::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t closed_port = ntohs(a.sin_port);
    ::close(closed);

    auto server = [](std::uint16_t port) {
        return ServerPath{.user = "u", .host = "127.0.0.1", .port = port, .kind = RemoteKind::Sftp, .path = "/"};
    };
    auto timed = sftp_connect(server(silent_port), std::nullopt);
    ASSERT_FALSE(timed);
    // The text speaks of 20 seconds although the limit here is 400 ms.
    EXPECT_EQ(timed.error(), (RemoteError{RemoteErrorKind::TimedOut, "127.0.0.1 didn't answer within 20 seconds."}));
    auto refused = sftp_connect(server(closed_port), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (RemoteError{RemoteErrorKind::ConnectionRefused,
                           "127.0.0.1 refused the connection on port " + std::to_string(closed_port) +
                               " (is SSH running there?)."}));
    ::close(silent);
}

TEST_F(SftpSshd, ServerKeys) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    // The file's line may end in a comment. Reading just two words leaves that out, as the
    // expected entry has none.
    std::istringstream pub(trimmed_text(d.srv() / "host_key.pub"));
    std::string key_type, key_data;
    pub >> key_type >> key_data;
    const std::string host_line = "[127.0.0.1]:" + std::to_string(d.port) + " " + key_type + " " + key_data;
    const fs::path user_file = profile.path() / ".ssh" / "known_hosts";
    const fs::path own_file = appdata.path() / "Quillaton" / "known_hosts";

    // Known in the user's file: nothing asked, nothing written.
    std::ofstream(user_file) << host_line << "\n";
    ASSERT_TRUE(sftp_connect(d.server(), std::nullopt));
    EXPECT_TRUE(questions.list().empty());
    EXPECT_FALSE(fs::exists(own_file));
    // With its entry gone the server is unknown again, which the questions below depend on.
    fs::remove(user_file);

    // Cancelled: refused, and asked again next time.
    questions.new_key = RemoteAnswer::cancel();
    // Two rounds, because a remembered refusal would show only in the second one.
    for (int i = 0; i < 2; ++i) {
        auto refused = sftp_connect(d.server(), std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), (RemoteError{RemoteErrorKind::PermissionDenied,
                                                "Not connected: the server's identity wasn't accepted.", true}));
    }
    EXPECT_EQ(questions.list(), (std::vector<std::string>{"new key", "new key"}));

    // Connect and Remember on a missing file: an empty first line, then the
    // entry, which OpenSSH's own tool finds.
    questions.new_key = RemoteAnswer{RemoteAnswer::Yes{true}};
    ASSERT_TRUE(sftp_connect(d.server(), std::nullopt));
    std::ifstream in(own_file);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, host_line);
    // A second opinion from OpenSSH: its exit status is 0 only if it finds the host in the file.
    EXPECT_EQ(shell("ssh-keygen -F '[127.0.0.1]:" + std::to_string(d.port) + "' -f " + quoted(own_file) + " >/dev/null"), 0);
    ASSERT_TRUE(sftp_connect(d.server(), std::nullopt));
    // Two cancelled questions and one accepted make 3; the connection after the acceptance added
    // none.
    EXPECT_EQ(questions.list().size(), 3u);

    // A changed key on line 3 after two comments: refused whatever the answer.
    ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted(profile.path() / "other")), 0);
    // The program's own file still lists the right key from the step before, so this also shows
    // that the user's entry is not outvoted by it.
    std::ofstream(user_file) << "# one\n# two\n[127.0.0.1]:" << d.port << " " << trimmed_text(profile.path() / "other.pub") << "\n";
    auto changed = sftp_connect(d.server(), std::nullopt);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, RemoteErrorKind::PermissionDenied);
    // Quillaton refused, not the server: the sentence is shown as it stands.
    EXPECT_EQ(remote_error_text(changed.error()), changed.error().text);
    EXPECT_TRUE(changed.error().text.starts_with("127.0.0.1's key has changed since you last connected (" +
                                                 user_file.string() + ", line 3)."))
        << changed.error().text;
    // The handler said yes to this question, and the connection was refused all the same.
    EXPECT_EQ(questions.list().back(), "changed key at " + user_file.string() + ", line 3");
}

TEST_F(SftpSshd, BracketedIpv6HostIsDialledWithoutBrackets) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    // The helper's configuration lists this address only where the machine offers it, so its
    // absence is no failure of the client.
    if (trimmed_text(d.srv() / "sshd_config").find("[::1]") == std::string::npos) QUILL_SKIP_OR_FAIL() << "no ::1 here";
    use_default_key(d);
    auto made = sftp_connect(d.server("[::1]"), std::nullopt);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_TRUE((*made)->start_folder());
}

TEST_F(SftpSshd, OnlyOneSessionAllowedStillConnectsWithoutTheListingSession) {
    // sshd then allows a single session on each connection, so opening a second one for listings
    // is turned down.
    Sshd d("key", "SSHD_EXTRA='MaxSessions 1'");
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    std::ofstream(d.home() / "x") << "x";
    auto made = sftp_connect(d.server(), std::nullopt);
    ASSERT_TRUE(made) << made.error().text;
    // Whether a listing session exists can be asked only of the concrete class, not through
    // RemoteFs.
    auto* sftp = dynamic_cast<SftpFs*>(made->get());
    ASSERT_NE(sftp, nullptr);
    EXPECT_FALSE(sftp->has_list_session());
    // Without a session of its own the listing has to go over the main one.
    auto listed = sftp->list(d.home().string());
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(listed->size(), 1u);
}

TEST_F(SftpSshd, ASubsystemThatNeverAnswersHasNoSftpService) {
    // A subsystem that reads everything and answers nothing, and ends with
    // the channel.
    Sshd d("key", "SSHD_SUBSYSTEM='/bin/cat >/dev/null'");
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    const auto from = std::chrono::steady_clock::now();
    auto made = sftp_connect(d.server(), std::nullopt);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), (RemoteError{RemoteErrorKind::Other, "127.0.0.1 has no SFTP service: Timeout"}));
    // Only a lower bound is checked: it shows that the client waited for an answer and didn't give
    // up early, while a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));
}

std::string sha256_of_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    // The last read is usually a short one and ends the loop. gcount tells how many bytes it
    // really brought, so nothing left over in the buffer is hashed.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char out[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
    EVP_MD_CTX_free(ctx);
    std::ostringstream hex;
    // Each byte is written as two separate hex digits, which keeps leading zeros: 0x0a gives "0a"
    // and not "a".
    for (unsigned i = 0; i < n; ++i) hex << std::hex << (out[i] >> 4) << (out[i] & 15);
    return hex.str();
}

using testing::FileSink;
using testing::FileSource;

TEST_F(SftpSshd, LargeFoldersAndFiles) {
    Sshd d;
    std::shared_ptr<RemoteFs> connection;
    ASSERT_NO_FATAL_FAILURE(connect_with_default_key(d, connection));
    RemoteFs& server = *connection;

    const fs::path many = d.home() / "many";
    fs::create_directories(many);
    // Each stream is a temporary that closes at once, so 20000 files don't need 20000 open
    // descriptors.
    for (int i = 0; i < 20000; ++i) std::ofstream(many / ("file-" + std::to_string(i)));
    auto listed = server.list(many.string());
    ASSERT_TRUE(listed) << listed.error().text;
    std::set<std::string> names;
    for (const auto& e : *listed) names.insert(e.name);
    EXPECT_EQ(listed->size(), 20000u);
    // The size alone would miss an entry listed twice in place of another: 20000 entries with one
    // such double have 19999 names.
    EXPECT_EQ(names.size(), 20000u);

    const fs::path local = profile.path() / "big.bin";
    {
        std::ofstream out(local, std::ios::binary);
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        std::mt19937_64 random(5);
        // 1 << 17 values of 8 bytes are 1 << 20 bytes, or 1 MiB. A hundred blocks make the 100 <<
        // 20 bytes announced to the upload.
        std::vector<std::uint64_t> block(1 << 17);
        for (int i = 0; i < 100; ++i) {
            for (auto& v : block) v = random();
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    const std::string sum = sha256_of_file(local);
    FileSource source(local);
    ASSERT_TRUE(server.upload((d.home() / "up.bin").string(), source, 100 << 20, nullptr));
    EXPECT_EQ(sha256_of_file(d.home() / "up.bin"), sum);
    {
        // The inner scope ends the sink before the file is hashed, so that no written data is
        // still waiting in it.
        FileSink sink(profile.path() / "down.bin");
        ASSERT_TRUE(server.download((d.home() / "up.bin").string(), sink, nullptr));
    }
    EXPECT_EQ(sha256_of_file(profile.path() / "down.bin"), sum);

    // A rename onto an existing file is refused by this server.
    std::ofstream(d.home() / "a") << "a";
    std::ofstream(d.home() / "b") << "b";
    EXPECT_FALSE(server.rename((d.home() / "a").string(), (d.home() / "b").string()));
    // The target must keep its old content; a refusal that had already emptied or replaced it
    // would show here.
    EXPECT_EQ(trimmed_text(d.home() / "b"), "b");
}

// The server's own count of a folder's file system, as this machine sees
// the same folder: the home folder's disk, and a small disk mounted in it.
TEST_F(SftpSshd, FreeSpaceIsTheFileSystemOfTheFolderAsked) {
    Sshd d;
    std::shared_ptr<RemoteFs> connection;
    ASSERT_NO_FATAL_FAILURE(connect_with_default_key(d, connection));
    RemoteFs& server = *connection;

    auto home = server.free_space(d.home().string());
    struct statvfs here {};
    ASSERT_EQ(::statvfs(d.home().c_str(), &here), 0);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->total, std::uint64_t(here.f_blocks) * here.f_frsize);
    // Other programs write to that disk meanwhile.
    const std::uint64_t available = std::uint64_t(here.f_bavail) * here.f_frsize;
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number. The two counts may differ by less than 256 MiB.
    EXPECT_LT(home->available > available ? home->available - available : available - home->available,
              std::uint64_t(256) << 20);
    EXPECT_EQ(server.free_space((d.home() / "absent").string()), std::nullopt);

    if (!testing::may_mount()) QUILL_SKIP_OR_FAIL() << "needs root to mount a small disk";
    auto small = testing::ScopedMount::tmpfs(d.home() / "small", 1 << 20);
    ASSERT_TRUE(small) << "a tmpfs couldn't be mounted";
    // Nothing else writes to this disk, so unlike above the free space can be compared exactly.
    EXPECT_EQ(server.free_space((d.home() / "small").string()), (RemoteSpace{1 << 20, 1 << 20}));
    testing::put_file(d.home() / "small/quarter.bin", std::string(256 << 10, 'q'));
    // Asked through a file, the answer is still that of the disk it lies on. Of 1024 KiB the file
    // takes 256, which leaves 768.
    EXPECT_EQ(server.free_space((d.home() / "small/quarter.bin").string()), (RemoteSpace{1 << 20, 768 << 10}));
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        // Processes are the entries of /proc whose names are all digits; the rest is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends between the listing and the read is no child.
        std::string text;
        try {
            text = trimmed_text(e.path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        std::istringstream stat(text);
        std::string pid, comm, state;
        pid_t ppid = 0;
        // The line starts like "812 (sshd) S 790", so the fourth word is the parent's process id.
        stat >> pid >> comm >> state >> ppid;
        if (ppid == parent) out.push_back(std::stoi(pid));
    }
    return out;
}

TEST_F(SftpSshd, AStoppedServerEndsTheConnectionAfterFiveProbeIntervals) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    // An interval well above a loaded machine's answer time on loopback: a
    // probe answered late would otherwise count against the server before
    // it is stopped.
    constexpr auto kInterval = std::chrono::milliseconds(250);
    set_keepalive_interval(kInterval);
    auto made = sftp_connect(d.server(), std::nullopt);
    ASSERT_TRUE(made) << made.error().text;
    std::vector<pid_t> stopped = children_of(d.pid());
    ASSERT_FALSE(stopped.empty());
    // The list grows while it is walked. The index and the size read anew each time let the loop
    // reach the children just added, so descendants at any depth are stopped too. Iterators
    // wouldn't survive the push_back.
    for (std::size_t i = 0; i < stopped.size(); ++i)
        for (pid_t grandchild : children_of(stopped[i])) stopped.push_back(grandchild);
    // Stopped processes keep their sockets open, so the client sees no closed connection and can
    // notice the silence only by its unanswered probes.
    for (pid_t p : stopped) ::kill(p, SIGSTOP);
    const auto from = std::chrono::steady_clock::now();
    // The limit of 10 seconds keeps the test from hanging if the connection is never given up.
    while ((*made)->is_alive() && std::chrono::steady_clock::now() - from < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::steady_clock::now() - from;
    // Lets the server's processes run again before the checks, so that they can react when the
    // server is shut down.
    for (pid_t p : stopped) ::kill(p, SIGCONT);
    EXPECT_FALSE((*made)->is_alive());
    // Five unanswered probes an interval apart; the last answer came at most
    // an interval before the stop.
    EXPECT_GE(took, 4 * kInterval);
    // A request on the dead connection has to fail instead of waiting for an answer.
    EXPECT_FALSE((*made)->stat("/"));
}

TEST_F(SftpSshd, LanesGetTheirOwnSessionsAndADroppedOneReconnectsOnce) {
    Sshd d;
    ASSERT_EQ(d.started, 0);
    use_default_key(d);
    install_sftp_connector();
    ServerPath s = d.server();
    const std::string base = s.root_text() + d.home().string();
    std::ofstream(d.home() / "f") << "f";
    {
        // Applies to the request in this block alone. The same request after it runs outside the
        // lane and so opens a connection of its own.
        LaneScope lane(1);
        ASSERT_TRUE(remote_stat(base + "/f"));
    }
    ASSERT_TRUE(remote_stat(base + "/f"));
    for (int i = 0; i < 50 && children_of(d.pid()).size() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // sshd has a child process for each connection, so two children mean two separate connections.
    EXPECT_EQ(children_of(d.pid()).size(), 2u);
    // Kill every session, then ask again at once: the request fails on the
    // dead connection, which is opened again once.
    for (pid_t p : children_of(d.pid())) ::kill(p, SIGKILL);
    // Sent straight after the kill, so the request itself meets the dead connection. It must
    // succeed all the same, by way of the new one.
    auto again = remote_stat(base + "/f");
    ASSERT_TRUE(again) << again.error().text;
    int drops = 0;
    for (const auto& line : connection_log_lines(s.root_text()))
        if (line.text.starts_with("The connection dropped (")) ++drops;
    // Both sessions were killed but just one request followed, and exactly one drop is expected in
    // the log.
    EXPECT_EQ(drops, 1);
    // Takes out the connector installed above, so that it doesn't stay in place for tests that run
    // later.
    set_connector(RemoteKind::Sftp, nullptr);
}

}  // namespace
}  // namespace quill
