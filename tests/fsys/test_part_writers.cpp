// Part files on real servers (OpenSSH's sshd, ProFTPD over TLS, Apache's
// mod_dav) with two runs of the program: each run is a process of its own,
// forked before it connects, and a test hook holds it at the step the test
// acts at. One writer per part file (a second copy to the same name is
// refused while the first runs; a file that another computer writes as it
// takes its name isn't reported copied), and a copy cut short by a killed
// run is carried on from where its part file ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsys/dav/dav.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/ftp/ftp_servers.hpp"
#include "fsys/ftp/wire.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "fsys/transfer.hpp"
#include "platform/part_journal.hpp"
#include "support/paused_child.hpp"
#include "support/skip_or_fail.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::PausedChild;
using testing::TempFolder;

constexpr std::size_t kSize = 8u << 20;
constexpr std::uint64_t kPauseAt = 3u << 20;

void fill(const fs::path& p, char c, std::size_t size = kSize) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(size, c);
}

// A file of `size` bytes that differ from place to place, so that a part
// continued at the wrong offset shows.
void fill_pattern(const fs::path& p, std::size_t size = kSize) {
    fs::create_directories(p.parent_path());
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

std::string whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void set_time(const fs::path& p) {
    timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

ClashChoice stop_at_clash(const ClashFacts&) { return ClashChoice::Stop; }

// One kind of real server: where its files lie on this computer, and the
// answers a run gives to its questions.
struct Served {
    virtual ~Served() = default;
    // Empty once running; else why not.
    virtual std::string start() = 0;
    virtual ServerPath root() const = 0;
    // The server path of a folder the tests work in.
    virtual std::string folder() const = 0;
    virtual fs::path on_disk(const std::string& server_path) const = 0;
    // Queues the answers a run's sign-in asks for.
    virtual void answer(testing::ScriptedAnswers&) const {}
    virtual bool continues_uploads() const { return true; }
    std::string at(const std::string& name) const { return root().to_path(folder() + "/" + name); }
};

struct OnSshd final : Served {
    std::optional<testing::Sshd> d;
    TempFolder profile{"quill-profile"}, appdata{"quill-appdata"};
    std::string start() override {
        if (!fs::exists("/usr/sbin/sshd")) return "needs openssh-server";
        d.emplace();
        if (d->started != 0) return "sshd didn't start";
        testing::sign_in_with_server_key(*d, profile.path(), appdata.path());
        install_sftp_connector();
        return {};
    }
    ServerPath root() const override { return d->server(); }
    std::string folder() const override { return d->home().string(); }
    fs::path on_disk(const std::string& p) const override { return p; }
};

struct OnProftpd final : Served {
    std::optional<testing::RealServer> server;
    std::string start() override {
        if (::geteuid() != 0) return "the FTP servers need root";
        server.emplace(testing::Daemon::Proftpd, "ca");
        if (!server->running()) return "proftpd didn't start";
        trust_test_authority_for_ftp(server->authority().string());
        install_ftp_connectors();
        return {};
    }
    ~OnProftpd() override { trust_test_authority_for_ftp(""); }
    ServerPath root() const override { return server->explicit_tls(); }
    std::string folder() const override { return "/work"; }
    fs::path on_disk(const std::string& p) const override { return server->files() / p.substr(1); }
    void answer(testing::ScriptedAnswers& a) const override { a.password(server->password()); }
};

struct OnApache final : Served {
    testing::ApacheDav apache;
    std::string start() override {
        if (!apache.start([](const fs::path& www) { fs::create_directories(www / "dav"); }))
            return "apache2 (apache2-bin, apache2-utils) and openssl are needed";
        install_dav_connectors();
        set_dav_test_hooks({.ca_file = apache.ca_file(), .idle_seconds = 60});
        return {};
    }
    ~OnApache() override { set_dav_test_hooks({}); }
    ServerPath root() const override { return apache.server(); }
    std::string folder() const override { return "/dav/work"; }
    fs::path on_disk(const std::string& p) const override { return apache.www / p.substr(1); }
    void answer(testing::ScriptedAnswers& a) const override {
        a.yes();  // plain http
        a.password("tester-pw");
    }
    // mod_dav takes a file only whole.
    bool continues_uploads() const override { return false; }
};

enum class Kind { Sftp, Ftps, Dav };

class PartWriters : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        switch (GetParam()) {
            case Kind::Sftp: served = std::make_unique<OnSshd>(); break;
            case Kind::Ftps: served = std::make_unique<OnProftpd>(); break;
            case Kind::Dav: served = std::make_unique<OnApache>(); break;
        }
        if (auto why = served->start(); !why.empty()) QUILL_SKIP_OR_FAIL() << why;
        fs::create_directories(served->on_disk(served->folder()));
        // The served folders belong to the servers' users.
        fs::permissions(served->on_disk(served->folder()), fs::perms::all);
        clear_listing_cache();
        // Both runs keep their journals in one data folder, as two runs of
        // the program do.
        ASSERT_TRUE(platform::start_part_file_journal((local.path() / "journals").string()));
    }
    void TearDown() override {
        set_chunk_hook(nullptr);
        set_before_naming_hook(nullptr);
        if (served && !IsSkipped()) disconnect_server(served->root().root_text());
    }

    // A run of its own: signs in, sends `items` to `target` and gives 0
    // when the job reported no error (its errors go to `errors.txt`). The
    // hook set in `prepare` may hold it.
    int run_job(const std::vector<std::string>& items, const std::string& target,
                const std::function<void()>& prepare = {}) {
        // A run of its own keeps a journal of its own.
        if (::getpid() != parent) platform::start_part_file_journal((local.path() / "journals").string());
        fs::remove(local.path() / "errors.txt");
        answers.clear_answers();
        served->answer(answers);
        if (prepare) prepare();
        TransferControl control;
        auto out = run_transfer(items, target, true, stop_at_clash, control);
        std::ofstream errors(local.path() / "errors.txt");
        for (const auto& e : out.errors) errors << e << "\n";
        return out.errors.empty() ? 0 : 1;
    }
    // The bytes a job in this process sends from now on.
    std::shared_ptr<std::atomic<std::uint64_t>> count_bytes() {
        auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
        set_chunk_hook([sent](std::uint64_t chunk) { *sent += chunk; });
        return sent;
    }
    // Holds this process's transfer once `at` bytes went. With `arrived`,
    // the server's part file as it grows, it holds once that file has
    // every byte sent: a sent byte may still lie in the sockets' buffers,
    // and a run killed then takes those with it, which would leave a slow
    // server with nothing to carry on from.
    static void hold_after(std::uint64_t at, const std::function<void()>& pause,
                           std::optional<fs::path> arrived = std::nullopt) {
        auto sent = std::make_shared<std::uint64_t>(0);
        set_chunk_hook([=](std::uint64_t chunk) {
            const bool reached = *sent < at && *sent + chunk >= at;
            *sent += chunk;
            if (!reached) return;
            for (int tries = 0; arrived && size_or_0(*arrived) < *sent && tries < 6000; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pause();
        });
    }
    // The server's part file while an upload is held, where it grows as
    // the bytes come.
    std::optional<fs::path> growing(const fs::path& part) const {
        return served->continues_uploads() ? std::optional(part) : std::nullopt;
    }
    // Once a writer was held or killed, what the server took in is on the
    // disk when its size stops changing.
    static std::uintmax_t settled_size(const fs::path& p) {
        std::uintmax_t last = size_or_0(p);
        for (int same = 0, tries = 0; same < 5 && tries < 300; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = size_or_0(p);
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }
    static std::uintmax_t size_or_0(const fs::path& p) {
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        return ec ? 0 : size;
    }

    const pid_t parent = ::getpid();
    std::unique_ptr<Served> served;
    TempFolder local{"quill-part-writers"};
    testing::ScriptedAnswers answers;
};

// The copies of an "A" file and a "B" file to one name: the second, begun
// while the first is held mid-file, is refused as a clash and leaves the
// first's part file alone; the first then arrives whole and alone.
TEST_P(PartWriters, ASecondRunsCopyToTheSameNameIsRefusedWhileTheFirstWrites) {
    fill(local.path() / "a/m.bin", 'A');
    fill(local.path() / "b/m.bin", 'B');
    const std::string target = served->root().to_path(served->folder());
    const fs::path part = served->on_disk(served->folder() + "/.m.bin.vornik-part");
    wait_for_dropped_connections();  // no worker inside the SSH library at the fork
    PausedChild first([&](const std::function<void()>& pause) {
        return run_job({(local.path() / "a/m.bin").string()}, target,
                       [&] { hold_after(kPauseAt, pause, growing(part)); });
    });
    ASSERT_TRUE(first.paused());
    const auto held = settled_size(part);

    EXPECT_NE(run_job({(local.path() / "b/m.bin").string()}, target), 0);
    const std::string refused = whole(local.path() / "errors.txt");
    EXPECT_TRUE(refused.starts_with("Couldn't copy m.bin: Another copy to ")) << refused;
    EXPECT_EQ(size_or_0(part), held);
    EXPECT_FALSE(fs::exists(served->on_disk(served->folder() + "/m.bin")));

    ASSERT_TRUE(first.finish()) << whole(local.path() / "errors.txt");
    EXPECT_TRUE(whole(served->on_disk(served->folder() + "/m.bin")) == std::string(kSize, 'A'));
    EXPECT_FALSE(fs::exists(part));
}

// Another computer's copy, which this run's hold can't keep out, writes
// the part file just before it takes its name: the copy is not reported
// done, and says why.
TEST_P(PartWriters, ACopyWhosePartFileAnotherWriterChangedIsNotReportedDone) {
    fill(local.path() / "m.bin", 'A', 100'000);
    const fs::path part = served->on_disk(served->folder() + "/.m.bin.vornik-part");
    set_before_naming_hook([&](std::string_view) { std::ofstream(part, std::ios::binary | std::ios::app) << "BBBB"; });
    EXPECT_NE(run_job({(local.path() / "m.bin").string()}, served->root().to_path(served->folder())), 0);
    const std::string said = whole(local.path() / "errors.txt");
    EXPECT_TRUE(said.contains("changed on the server as it took its name")) << said;
}

// A copy up and a copy down, each in a run killed (kill -9) mid-file: the
// next copy sends only what its part file lacks, and the copy is the
// source's bytes. The sources were last changed long ago, so that no part
// file written now shares their time by chance.
TEST_P(PartWriters, ACopyCutShortByAKilledRunIsCarriedOnFromItsPartFile) {
    fill_pattern(local.path() / "up/m.bin");
    set_time(local.path() / "up/m.bin");
    const std::string target = served->root().to_path(served->folder());
    {
        SCOPED_TRACE("up");
        const fs::path part = served->on_disk(served->folder() + "/.m.bin.vornik-part");
        wait_for_dropped_connections();  // no worker inside the SSH library at the fork
        {
            PausedChild killed([&](const std::function<void()>& pause) {
                return run_job({(local.path() / "up/m.bin").string()}, target,
                               [&] { hold_after(kPauseAt, pause, growing(part)); });
            });
            ASSERT_TRUE(killed.paused());
            killed.kill();
        }
        const auto left = served->continues_uploads() ? settled_size(part) : 0;
        if (served->continues_uploads()) {
            ASSERT_GE(left, kPauseAt);
            ASSERT_LT(left, kSize);
        }
        auto sent = count_bytes();
        ASSERT_EQ(run_job({(local.path() / "up/m.bin").string()}, target), 0) << whole(local.path() / "errors.txt");
        EXPECT_EQ(sent->load(), kSize - left);
        EXPECT_TRUE(whole(served->on_disk(served->folder() + "/m.bin")) == whole(local.path() / "up/m.bin"));
        EXPECT_FALSE(fs::exists(part));
    }
    {
        SCOPED_TRACE("down");
        disconnect_server(served->root().root_text());
        set_time(served->on_disk(served->folder() + "/m.bin"));
        clear_listing_cache();
        const fs::path into = local.path() / "down";
        fs::create_directories(into);
        const fs::path part = into / ".m.bin.vornik-part";
        // The connection of the copy up ends on a worker thread: the fork
        // waits for it, as a fork while the worker is inside the crypto
        // library would leave the child waiting on that library's lock.
        wait_for_dropped_connections();
        {
            PausedChild killed([&](const std::function<void()>& pause) {
                return run_job({served->at("m.bin")}, into.string(), [&] { hold_after(kPauseAt, pause); });
            });
            ASSERT_TRUE(killed.paused());
            killed.kill();
        }
        const auto left = fs::file_size(part);
        ASSERT_GE(left, kPauseAt);
        ASSERT_LT(left, kSize);
        auto sent = count_bytes();
        ASSERT_EQ(run_job({served->at("m.bin")}, into.string()), 0) << whole(local.path() / "errors.txt");
        EXPECT_EQ(sent->load(), kSize - left);
        EXPECT_TRUE(whole(into / "m.bin") == whole(local.path() / "up/m.bin"));
        EXPECT_FALSE(fs::exists(part));
    }
}

// Feeds each FIFO below `folder` once, so that a job that opened one
// (and so would wait for ever) can end after a failed test.
void release_fifos(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_fifo()) {
            const int fd = ::open(e.path().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
}

// Runs a copy job on a thread of its own, and gives its outcome once it
// ends, or nothing when it hasn't within a generous deadline (the FIFOs
// below `fifos` are then fed, so that it can end).
std::optional<TransferOutcome> job_within_deadline(const std::vector<std::string>& items, const std::string& target,
                                                   TransferControl& control, const fs::path& fifos) {
    auto job = std::async(std::launch::async, [&] { return run_transfer(items, target, true, stop_at_clash, control); });
    if (job.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return job.get();
    control.stopped = true;
    while (job.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) release_fifos(fifos);
    return std::nullopt;
}

// A FIFO in a folder copied up or down is left out, as local copies leave
// it, and never opened (reading one waits for a writer that never comes);
// the rest arrives, and Stop still ends such a copy.
TEST_P(PartWriters, AFifoIsLeftOutOfACopyEitherWayAndNeverOpened) {
    const fs::path up = local.path() / "fifodir";
    fill(up / "a.txt", 'a', 16);
    ASSERT_EQ(::mkfifo((up / "fifo1").c_str(), 0644), 0);
    const std::string target = served->root().to_path(served->folder());
    {
        SCOPED_TRACE("up");
        answers.clear_answers();
        served->answer(answers);
        TransferControl control;
        auto out = job_within_deadline({up.string()}, target, control, up);
        ASSERT_TRUE(out) << "the copy up didn't end";
        EXPECT_TRUE(out->errors.empty()) << out->errors.front();
        EXPECT_EQ(out->notes, std::vector<std::string>{"1 special file was not copied"});
        const fs::path there = served->on_disk(served->folder() + "/fifodir");
        EXPECT_EQ(whole(there / "a.txt"), std::string(16, 'a'));
        EXPECT_FALSE(fs::exists(fs::symlink_status(there / "fifo1")));
        EXPECT_FALSE(fs::exists(there / ".fifo1.vornik-part"));
    }
    const fs::path down = served->on_disk(served->folder() + "/sfifo");
    fill(down / "a.txt", 'b', 16);
    ASSERT_EQ(::mkfifo((down / "pipe").c_str(), 0666), 0);
    // Made behind the server's back: what the job listed before is read again.
    clear_listing_cache();
    const fs::path into = local.path() / "down";
    fs::create_directories(into);
    {
        SCOPED_TRACE("down");
        TransferControl control;
        auto out = job_within_deadline({served->at("sfifo")}, into.string(), control, down);
        ASSERT_TRUE(out) << "the copy down didn't end";
        EXPECT_TRUE(out->errors.empty()) << out->errors.front();
        EXPECT_EQ(whole(into / "sfifo/a.txt"), std::string(16, 'b'));
        EXPECT_FALSE(fs::exists(fs::symlink_status(into / "sfifo/pipe")));
        EXPECT_FALSE(fs::exists(into / "sfifo/.pipe.vornik-part"));
        // A server that doesn't list it at all leaves nothing to count.
        if (GetParam() != Kind::Dav || !out->notes.empty())
            EXPECT_EQ(out->notes, std::vector<std::string>{"1 special file was not copied"});
    }
    {
        SCOPED_TRACE("stopped");
        fill(up / "big.bin", 'x');
        fs::create_directories(served->on_disk(served->folder() + "/again"));
        fs::permissions(served->on_disk(served->folder() + "/again"), fs::perms::all);
        clear_listing_cache();
        TransferControl control;
        set_chunk_hook([&](std::uint64_t) { control.stopped = true; });
        auto out = job_within_deadline({up.string()}, served->root().to_path(served->folder() + "/again"), control, up);
        set_chunk_hook(nullptr);
        ASSERT_TRUE(out) << "the stopped copy didn't end";
        EXPECT_TRUE(out->stopped) << ::testing::PrintToString(out->errors);
    }
}

// The processes below `root` (a server's sessions and workers).
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = whole(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> out, todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

// A server whose sessions stop answering mid-file (they are held with
// SIGSTOP): Stop, asked through the job's control while no byte moves,
// ends the copy at once, not after the server's time limit.
TEST_P(PartWriters, StopEndsACopyToAServerThatHasGoneSilent) {
    pid_t server_pid = -1;
    if (auto* s = dynamic_cast<OnSshd*>(served.get())) server_pid = s->d->pid();
    if (auto* s = dynamic_cast<OnApache*>(served.get())) server_pid = s->apache.pid;
    if (auto* s = dynamic_cast<OnProftpd*>(served.get())) server_pid = s->server->pid();
    ASSERT_GT(server_pid, 0);
    fill(local.path() / "big.bin", 'x', 64u << 20);
    answers.clear_answers();
    served->answer(answers);
    TransferControl control;
    std::vector<pid_t> held;
    std::uint64_t went = 0;
    set_chunk_hook([&](std::uint64_t chunk) {
        went += chunk;
        if (went < (1u << 20) || !held.empty()) return;
        held = descendants(server_pid);
        for (pid_t p : held) ::kill(p, SIGSTOP);
        control.stopped = true;
    });
    auto job = std::async(std::launch::async, [&] {
        return run_transfer({(local.path() / "big.bin").string()}, served->root().to_path(served->folder()), true,
                            stop_at_clash, control);
    });
    const bool ended = job.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    for (pid_t p : held) ::kill(p, SIGCONT);
    set_chunk_hook(nullptr);
    EXPECT_TRUE(ended) << "the stopped copy went on waiting for the server";
    const TransferOutcome out = job.get();
    EXPECT_FALSE(held.empty());
    EXPECT_TRUE(out.stopped) << ::testing::PrintToString(out.errors);
    EXPECT_FALSE(fs::exists(served->on_disk(served->folder() + "/big.bin")));
    disconnect_server(served->root().root_text());
}

INSTANTIATE_TEST_SUITE_P(RealServers, PartWriters, ::testing::Values(Kind::Sftp, Kind::Ftps, Kind::Dav),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Kind::Sftp: return std::string("Sshd");
                                 case Kind::Ftps: return std::string("Proftpd");
                                 case Kind::Dav: return std::string("ApacheDav");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace quill
