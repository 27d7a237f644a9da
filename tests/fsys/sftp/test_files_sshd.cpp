// Server files against a real OpenSSH sshd on loopback. Copy jobs: the
// permissions and times new and replaced files get, and undo of what a
// job made. Editing in other programs: the private local copy, a save that
// reaches the server about two seconds later (also when the editor saves
// by renaming a new file over the copy), the one question when the
// server's copy changed meanwhile, and a send to a server that has gone
// away.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/units.hpp"
#include "fsys/remote/edit.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/sftp_fs.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"
#include "platform/mounts.hpp"
#include "support/memory_keychain.hpp"
#include "support/private_runtime.hpp"
#include "support/sender_rounds.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::trimmed_text;
using testing::Sshd;
using testing::TempFolder;

const std::string& kRuntime = testing::private_runtime_folder("quill-edit-sshd");

std::string whole_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    (void)::stat(p.c_str(), &st);
    return st;
}

class ServerFilesOnSshd : public ::testing::Test {
protected:
    TempFolder profile{"quill-profile"};
    TempFolder appdata{"quill-appdata"};
    std::optional<Sshd> d;
    std::string base;  // the server's home folder as an address

    std::mutex lock;
    std::vector<RemoteQuestion::EditConflict> conflicts;
    int other_questions = 0;
    RemoteAnswer answer = RemoteAnswer::cancel();  // "Don't Send"

    void SetUp() override {
        if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
        d.emplace();
        ASSERT_EQ(d->started, 0);
        testing::sign_in_with_server_key(*d, profile.path(), appdata.path());
        set_keychain_store(std::make_shared<testing::MemoryKeychain>());
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            std::lock_guard g(lock);
            if (auto* c = std::get_if<RemoteQuestion::EditConflict>(&q.value)) {
                conflicts.push_back(*c);
                return answer;
            }
            ++other_questions;
            return RemoteAnswer::cancel();
        }));
        set_connect_limit(std::chrono::milliseconds(20000));
        install_sftp_connector();
        (void)take_edit_notices();
        base = d->server().root_text() + d->home().string();
    }
    void TearDown() override {
        for (const auto& s : edit_sessions()) forget_edit(s.server_path);
        set_prompt_handler(nullptr);
        set_connector(RemoteKind::Sftp, nullptr);
        set_retry_unit(std::chrono::milliseconds(1000));
        EXPECT_EQ(other_questions, 0);
    }
    std::string at(const std::string& name) const { return base + "/" + name; }
    fs::path on_server(const std::string& name) const { return d->home() / name; }
    std::string label() const { return d->user + "@127.0.0.1"; }
    std::size_t conflict_count() {
        std::lock_guard g(lock);
        return conflicts.size();
    }
    // The notices that arrive within the limit, waiting for the first one
    // and a moment more for any that follow it.
    std::vector<EditNotice> next_notices(std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
        std::vector<EditNotice> got;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (got.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto more = take_edit_notices();
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }
    // Neither the part file nor the old file of a replace is left behind.
    void expect_no_leftovers(const std::string& name) {
        const fs::path p = on_server(name);
        const std::string hidden = "." + p.filename().string();
        EXPECT_FALSE(fs::exists(p.parent_path() / (hidden + ".vornik-part"))) << name;
        EXPECT_FALSE(fs::exists(p.parent_path() / (hidden + ".old.vornik-part"))) << name;
    }
};

using CopyOnSshd = ServerFilesOnSshd;
using EditOnSshd = ServerFilesOnSshd;

TEST_F(CopyOnSshd, NewFilesKeepTheirOwnPermissionsAndTimesAndUndoTakesThemBack) {
    TempFolder here{"quill-local"};
    struct Item {
        const char* name;
        const char* text;
        fs::perms mode;
    };
    const std::vector<Item> items{
        {"page.html", "<p>for the web server to read</p>\n", fs::perms(0644)},
        {"deploy.sh", "#!/bin/sh\necho deployed\n", fs::perms(0755)},
        {"id.pem", "private\n", fs::perms(0600)},
    };
    std::vector<std::string> sources;
    for (const Item& i : items) {
        write_file(here.path() / i.name, i.text);
        fs::permissions(here.path() / i.name, i.mode);
        sources.push_back((here.path() / i.name).string());
    }
    fs::create_directories(on_server("site"));
    TransferControl control;
    auto out = run_transfer(sources, at("site"), true, [](const ClashFacts&) { return ClashChoice::Stop; }, control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    ASSERT_EQ(out.done.size(), items.size());
    ASSERT_EQ(out.undo.size(), items.size());
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Item& i = items[n];
        SCOPED_TRACE(i.name);
        const fs::path there = on_server(std::string("site/") + i.name);
        EXPECT_EQ(whole_file(there), i.text);
        const struct stat st = stat_of(there), local = stat_of(here.path() / i.name);
        EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(i.mode));
        EXPECT_EQ(st.st_mtim.tv_sec, local.st_mtim.tv_sec);
        expect_no_leftovers(std::string("site/") + i.name);
        // What undo compares against is the file as the server has it.
        ASSERT_TRUE(out.undo[n].stamp);
        EXPECT_EQ(out.undo[n].stamp->size, static_cast<std::uint64_t>(st.st_size));
        EXPECT_EQ(out.undo[n].stamp->modified, st.st_mtim.tv_sec);
    }
    auto undone = undo_operation(out.undo);
    EXPECT_TRUE(undone.messages.empty()) << undone.messages.front();
    for (const Item& i : items) EXPECT_FALSE(fs::exists(on_server(std::string("site/") + i.name))) << i.name;
}

// Links inside a folder keep their target text in every direction: one
// beside its target, one to a folder, one to nothing, one leading out.
TEST_F(CopyOnSshd, LinksInAFolderArriveAsLinksWithTheirTargetBothWaysAndBetweenFolders) {
    TempFolder here{"quill-local"};
    fs::create_directories(here.path() / "proj/sub");
    write_file(here.path() / "proj/a.txt", "a");
    write_file(here.path() / "proj/sub/b.txt", "bb");
    const std::vector<std::pair<std::string, std::string>> links{
        {"beside", "a.txt"},
        {"to-folder", "sub"},
        {"dangling", "missing.txt"},
        {"leading-out", "../elsewhere/c.txt"},
        {"sub/up", "../a.txt"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, here.path() / "proj" / name);
    const auto expect_links = [&](const fs::path& folder) {
        for (const auto& [name, target] : links) {
            SCOPED_TRACE(folder / name);
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(folder / name)));
            EXPECT_EQ(fs::read_symlink(folder / name).string(), target);
        }
        EXPECT_EQ(whole_file(folder / "sub/b.txt"), "bb");
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "sub")));
    };
    const auto stop = [](const ClashFacts&) { return ClashChoice::Stop; };

    TransferControl up;
    auto sent = run_transfer({(here.path() / "proj").string()}, base, true, stop, up);
    ASSERT_TRUE(sent.errors.empty()) << sent.errors.front();
    expect_links(on_server("proj"));

    fs::create_directories(here.path() / "back");
    TransferControl down;
    auto fetched = run_transfer({at("proj")}, (here.path() / "back").string(), true, stop, down);
    ASSERT_TRUE(fetched.errors.empty()) << fetched.errors.front();
    expect_links(here.path() / "back/proj");

    fs::create_directories(on_server("copies"));
    TransferControl across;
    auto copied = run_transfer({at("proj")}, at("copies"), true, stop, across);
    ASSERT_TRUE(copied.errors.empty()) << copied.errors.front();
    expect_links(on_server("copies/proj"));

    // A link given by itself is copied as a link too.
    TransferControl given;
    auto one = run_transfer({(here.path() / "proj/to-folder").string()}, at("copies"), true, stop, given);
    ASSERT_TRUE(one.errors.empty()) << one.errors.front();
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(on_server("copies/to-folder"))));
    EXPECT_EQ(fs::read_symlink(on_server("copies/to-folder")).string(), "sub");
}

TEST_F(CopyOnSshd, AReplacedPrivateFileStaysPrivateAndACopyBetweenFoldersKeepsTheMode) {
    TempFolder here{"quill-local"};
    write_file(here.path() / "token", "new token\n");
    fs::permissions(here.path() / "token", fs::perms(0644));
    write_file(on_server("token"), "old token\n");
    ::chmod(on_server("token").c_str(), 0600);
    TransferControl control;
    auto replaced = run_transfer({(here.path() / "token").string()}, base, true,
                                 [](const ClashFacts&) { return ClashChoice::Replace; }, control);
    ASSERT_TRUE(replaced.errors.empty()) << replaced.errors.front();
    EXPECT_EQ(whole_file(on_server("token")), "new token\n");
    EXPECT_EQ(stat_of(on_server("token")).st_mode & 07777, 0600u);
    expect_no_leftovers("token");

    // From one server folder to another (through a copy on this computer).
    fs::create_directories(on_server("backup"));
    TransferControl again;
    auto copied = run_transfer({at("token")}, at("backup"), true, [](const ClashFacts&) { return ClashChoice::Stop; }, again);
    ASSERT_TRUE(copied.errors.empty()) << copied.errors.front();
    EXPECT_EQ(whole_file(on_server("backup/token")), "new token\n");
    EXPECT_EQ(stat_of(on_server("backup/token")).st_mode & 07777, 0600u);
    expect_no_leftovers("backup/token");
}

TEST_F(CopyOnSshd, APartLeftByAnEarlierRunIsContinuedAndTheWholeFileArrives) {
    TempFolder here{"quill-local"};
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>('a' + (i * 7 + i / 1000) % 26));
    write_file(here.path() / "take.wav", bytes);
    // What an earlier run sent before it broke off: the first 120,000
    // bytes, stamped with the source's time as the transfer leaves them.
    const fs::path part = on_server(".take.wav.vornik-part");
    write_file(part, bytes.substr(0, 120000));
    const struct stat local = stat_of(here.path() / "take.wav");
    const timespec times[2] = {{0, UTIME_OMIT}, local.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
    TransferControl control;
    auto out = run_transfer({(here.path() / "take.wav").string()}, base, true,
                            [](const ClashFacts&) { return ClashChoice::Stop; }, control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(whole_file(on_server("take.wav")), bytes);
    EXPECT_EQ(stat_of(on_server("take.wav")).st_mtim.tv_sec, local.st_mtim.tv_sec);
    expect_no_leftovers("take.wav");
    std::size_t continued = 0;
    for (const auto& line : connection_log_lines(d->server().root_text()))
        continued += line.text.find("Continuing " + on_server("take.wav").string() + " from") != std::string::npos;
    EXPECT_EQ(continued, 1u);
    ASSERT_EQ(out.undo.size(), 1u);
    ASSERT_TRUE(out.undo[0].stamp);
    EXPECT_EQ(out.undo[0].stamp->size, bytes.size());
}

// A file's upload looks at its destination and opens its part file in
// one go; when the destination turns out taken, the answer to the clash
// decides, and nothing the look made stays behind. A part file an earlier
// run left keeps its bytes for a later copy.
TEST_F(CopyOnSshd, ADestinationFoundTakenLeavesNoPartFileBehindAndAnEarlierPartUntouched) {
    TempFolder here{"quill-local"};
    write_file(here.path() / "a.txt", "new a\n");
    write_file(here.path() / "b.txt", "new b\n");
    write_file(on_server("a.txt"), "old a\n");
    write_file(on_server("b.txt"), "old b\n");
    write_file(on_server(".b.txt.vornik-part"), "earlier");
    const std::vector<std::string> sources{(here.path() / "a.txt").string(), (here.path() / "b.txt").string()};
    struct Case {
        ClashChoice choice;
        const char* a_after;  // a.txt on the server afterwards
        bool copy_of_a;       // "a (2).txt" or the like made beside it
    };
    for (const Case& c : {Case{ClashChoice::Skip, "old a\n", false}, Case{ClashChoice::KeepBoth, "old a\n", true}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        std::size_t asked = 0;
        TransferControl control;
        auto out = run_transfer({sources[0]}, base, true, [&](const ClashFacts&) {
            ++asked;
            return c.choice;
        }, control);
        EXPECT_TRUE(out.errors.empty()) << out.errors.front();
        EXPECT_EQ(asked, 1u);
        EXPECT_EQ(whole_file(on_server("a.txt")), c.a_after);
        EXPECT_FALSE(fs::exists(on_server(".a.txt.vornik-part")));
        std::size_t copies = 0;
        for (const auto& e : fs::directory_iterator(d->home()))
            copies += e.path().filename().string().starts_with("a ") ? 1 : 0;
        EXPECT_EQ(copies, c.copy_of_a ? 1u : 0u);
    }
    TransferControl control;
    auto skipped = run_transfer({sources[1]}, base, true, [](const ClashFacts&) { return ClashChoice::Skip; }, control);
    EXPECT_TRUE(skipped.errors.empty()) << skipped.errors.front();
    EXPECT_EQ(whole_file(on_server(".b.txt.vornik-part")), "earlier");
    EXPECT_EQ(whole_file(on_server("b.txt")), "old b\n");
    // Replace goes on through the part file as ever.
    TransferControl again;
    auto replaced = run_transfer({sources[1]}, base, true, [](const ClashFacts&) { return ClashChoice::Replace; }, again);
    ASSERT_TRUE(replaced.errors.empty()) << replaced.errors.front();
    EXPECT_EQ(whole_file(on_server("b.txt")), "new b\n");
    expect_no_leftovers("b.txt");
}

// The round trips of the connection's main session so far.
std::uint64_t round_trips_of(const ServerPath& server) {
    auto conn = connection_for(server);
    if (!conn) return 0;
    auto* cached = dynamic_cast<ListingCacheFs*>(conn->get());
    auto* sftp = dynamic_cast<SftpFs*>(cached ? cached->backend().get() : conn->get());
    return sftp ? sftp->main_session().round_trips() : 0;
}

// Many small files, in a folder the job makes or picked one by one into a
// folder it lists: each file costs two round trips, as its rename goes out
// with the next file's opening (the writes, close, mode, time and size
// check are the other).
TEST_F(CopyOnSshd, EachSmallFileUpCostsTwoRoundTripsItsRenameSharedWithTheNextOpening) {
    TempFolder here{"quill-local"};
    auto make_files = [&](const std::string& folder, int count) {
        fs::create_directories(here.path() / folder);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const fs::path p = here.path() / folder / fmt::format("f{}.txt", i);
            write_file(p, std::string(4096, static_cast<char>('a' + i)));
            paths.push_back(p.string());
        }
        return paths;
    };
    struct Case {
        const char* name;
        bool whole_folder;  // the folder itself, or its files one by one
    };
    for (const Case& c : {Case{"folder", true}, Case{"picked", false}}) {
        SCOPED_TRACE(c.name);
        std::map<int, std::uint64_t> cost;
        for (int count : {3, 9}) {
            const std::string folder = fmt::format("{}{}", c.name, count);
            const auto files = make_files(folder, count);
            const std::string target = c.whole_folder ? base : at(folder);
            if (!c.whole_folder) fs::create_directories(on_server(folder));
            ASSERT_TRUE(connection_for(d->server()));
            const std::uint64_t before = round_trips_of(d->server());
            TransferControl control;
            const std::vector<std::string> items =
                c.whole_folder ? std::vector<std::string>{(here.path() / folder).string()} : files;
            auto out = run_transfer(items, target, true, [](const ClashFacts&) { return ClashChoice::Stop; }, control);
            ASSERT_TRUE(out.errors.empty()) << out.errors.front();
            cost[count] = round_trips_of(d->server()) - before;
            for (int i = 0; i < count; ++i) {
                const std::string name = fmt::format("{}/f{}.txt", folder, i);
                EXPECT_EQ(whole_file(on_server(name)), std::string(4096, static_cast<char>('a' + i))) << name;
                expect_no_leftovers(name);
            }
        }
        EXPECT_EQ(cost[9] - cost[3], 2u * 6u) << "3 files: " << cost[3] << ", 9 files: " << cost[9];
    }
}

// A rename that fails as the next file's part file opens beside it is that
// file's failure: nothing takes its name, its part file doesn't stay, and
// the file after it (opened on the way) arrives whole; in a folder the job
// made, the folder goes as the copy fails, the part file opened ahead with
// it.
TEST_F(CopyOnSshd, AFailedRenameIsItsOwnFilesFailureAndTheFileOpenedBesideItStillArrivesWhole) {
    TempFolder here{"quill-local"};
    fs::create_directories(here.path() / "up");
    std::vector<std::string> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        write_file(here.path() / "up" / name, std::string("text of ") + name);
        files.push_back((here.path() / "up" / name).string());
    }
    fs::create_directories(on_server("picked"));
    struct HookOff {
        ~HookOff() { set_before_naming_hook(nullptr); }
    } off;
    // As b.txt is about to take its name, its part file goes from under it.
    set_before_naming_hook([&](std::string_view destination) {
        if (destination.ends_with("/b.txt")) {
            const fs::path p(destination);
            fs::remove(p.parent_path() / ".b.txt.vornik-part");
        }
    });
    TransferControl control;
    auto picked = run_transfer(files, at("picked"), true, [](const ClashFacts&) { return ClashChoice::Stop; }, control);
    ASSERT_EQ(picked.errors.size(), 1u);
    EXPECT_TRUE(picked.errors.front().starts_with("Couldn't copy b.txt: ")) << picked.errors.front();
    EXPECT_EQ(whole_file(on_server("picked/a.txt")), "text of a.txt");
    EXPECT_EQ(whole_file(on_server("picked/c.txt")), "text of c.txt");
    EXPECT_FALSE(fs::exists(on_server("picked/b.txt")));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) expect_no_leftovers(std::string("picked/") + name);

    TransferControl again;
    auto folder = run_transfer({(here.path() / "up").string()}, base, true,
                               [](const ClashFacts&) { return ClashChoice::Stop; }, again);
    ASSERT_EQ(folder.errors.size(), 1u);
    EXPECT_TRUE(folder.errors.front().starts_with("Couldn't copy up: ")) << folder.errors.front();
    EXPECT_FALSE(fs::exists(on_server("up")));
}

// A part file another copy in this program is filling is never opened
// ahead: the job that comes to that name as the other copy waits to name
// its file leaves it alone and says the other copy is under way, and the
// other copy's file arrives whole.
TEST_F(CopyOnSshd, APartFileAnotherCopyIsFillingIsNotOpenedAheadAndItsFileArrivesWhole) {
    TempFolder here{"quill-local"};
    fs::create_directories(here.path() / "job");
    fs::create_directories(here.path() / "other");
    write_file(here.path() / "job" / "a.txt", "job's a");
    write_file(here.path() / "job" / "b.txt", "job's b");
    write_file(here.path() / "other" / "b.txt", "the other copy's b");
    fs::create_directories(on_server("picked"));
    struct HookOff {
        ~HookOff() { set_before_naming_hook(nullptr); }
    } off;
    std::mutex m;
    std::condition_variable changed;
    bool other_waits = false, job_done = false;
    std::thread other;
    std::optional<TransferOutcome> other_out;
    // The other copy of b.txt is paused as it is about to name its file,
    // while the job names a.txt with b.txt announced next.
    set_before_naming_hook([&](std::string_view destination) {
        std::unique_lock lk(m);
        if (destination.ends_with("/a.txt")) {
            other = std::thread([&] {
                TransferControl control;
                other_out = run_transfer({(here.path() / "other" / "b.txt").string()}, at("picked"), true,
                                         [](const ClashFacts&) { return ClashChoice::Stop; }, control);
            });
            changed.wait(lk, [&] { return other_waits; });
        } else if (destination.ends_with("/b.txt") && std::this_thread::get_id() == other.get_id()) {
            other_waits = true;
            changed.notify_all();
            changed.wait(lk, [&] { return job_done; });
        }
    });
    TransferControl control;
    auto job = run_transfer({(here.path() / "job" / "a.txt").string(), (here.path() / "job" / "b.txt").string()},
                            at("picked"), true, [](const ClashFacts&) { return ClashChoice::Stop; }, control);
    {
        std::lock_guard lk(m);
        job_done = true;
        changed.notify_all();
    }
    other.join();
    ASSERT_EQ(job.errors.size(), 1u);
    EXPECT_NE(job.errors.front().find(kBusyDestination), std::string::npos) << job.errors.front();
    ASSERT_TRUE(other_out);
    EXPECT_TRUE(other_out->errors.empty()) << other_out->errors.front();
    EXPECT_EQ(whole_file(on_server("picked/a.txt")), "job's a");
    EXPECT_EQ(whole_file(on_server("picked/b.txt")), "the other copy's b");
    expect_no_leftovers("picked/b.txt");
}

// A local file that is gone by the time its upload begins fails with its
// reason, and the part file the look opened doesn't stay behind.
TEST_F(CopyOnSshd, ALocalFileGoneAsItsUploadBeginsLeavesNoPartFile) {
    TempFolder here{"quill-local"};
    TransferControl control;
    auto done = upload_if_free((here.path() / "gone.txt").string(), d->server(), on_server("gone.txt").string(), control);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->taken);
    ASSERT_FALSE(done->sent);
    EXPECT_NE(done->sent.error().text.find("gone.txt"), std::string::npos) << done->sent.error().text;
    EXPECT_FALSE(fs::exists(on_server("gone.txt")));
    expect_no_leftovers("gone.txt");
}

// A disk on the server that fills during a copy: the copy ends at once,
// naming the server, what didn't fit and what its part file holds, and a
// copy made once there is room continues that part file.
// Fills a file system to the brim with a file at `path`, which the test
// removes again to give the room back.
void fill_up(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 16, 'f');
    for (std::size_t piece = block.size(); piece > 0;)
        if (::write(fd, block.data(), piece) < 0) piece /= 2;
    ::close(fd);
}

std::uint64_t free_on(const fs::path& folder) {
    struct statvfs disk {};
    EXPECT_EQ(::statvfs(folder.c_str(), &disk), 0);
    return std::uint64_t(disk.f_bavail) * disk.f_frsize;
}

// A file that doesn't fit the disk it goes to, up to the server or down to
// this computer, is refused before its first byte, saying what it needs
// and what is free. A disk that fills up during the copy says the same
// and names the part file with what it holds; once there is room, that
// part file is carried on.
TEST_F(CopyOnSshd, AFullDiskSaysThereIsNoRoomBeforeTheFirstByteAndAPartFileLeftIsNamed) {
    if (!testing::may_mount()) QUILL_SKIP_OR_FAIL() << "needs root to mount a small disk";
    TempFolder here{"quill-local"};
    std::string bytes;
    // Larger than what a transfer has on the way at once, so that a disk
    // filled after its first bytes refuses the rest.
    for (int i = 0; i < 12 << 20; ++i) bytes.push_back(static_cast<char>((i * 31 + i / 4093) & 0xff));
    write_file(here.path() / "big.bin", bytes);
    const std::string source = (here.path() / "big.bin").string();
    const auto stop = [](const ClashFacts&) { return ClashChoice::Stop; };
    struct Way {
        const char* name;
        fs::path disk;          // where the small file system is mounted
        std::string item, target;
        const char* where;      // as the refusal names it
        const char* verb;       // what the part file's bytes were
    };
    fs::create_directories(on_server("from"));
    write_file(on_server("from/big.bin"), bytes);
    const Way ways[] = {
        {"up", on_server("small"), source, at("small"), "on 127.0.0.1", "sent"},
        {"down", here.path() / "small", at("from/big.bin"), (here.path() / "small").string(), "on this computer",
         "fetched"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto small = testing::ScopedMount::tmpfs(way.disk, 1 << 20);
        ASSERT_TRUE(small) << "a tmpfs couldn't be mounted";
        const fs::path part = way.disk / ".big.bin.vornik-part";

        TransferControl control;
        auto out = run_transfer({way.item}, way.target, true, stop, control);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], fmt::format("Couldn't copy big.bin: There isn't room {} for big.bin: it needs {} and "
                                             "only {} is free",
                                             way.where, format_size(bytes.size()), format_size(free_on(way.disk))));
        EXPECT_FALSE(fs::exists(part));
        EXPECT_EQ(control.bytes_done.load(), 0u);

        // Room enough at the start; another program fills the disk once
        // the first bytes are in.
        ASSERT_EQ(::mount("tmpfs", way.disk.c_str(), "tmpfs", MS_REMOUNT, "size=16777216"), 0);
        // Once 4 MB went and some of them are in the part file.
        bool filled = false;
        std::uint64_t went = 0;
        set_chunk_hook([&](std::uint64_t chunk) {
            went += chunk;
            if (went < (4u << 20) || std::exchange(filled, true)) return;
            for (int i = 0; i < 500 && (!fs::exists(part) || fs::file_size(part) == 0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fill_up(way.disk / "filler");
        });
        TransferControl cut;
        out = run_transfer({way.item}, way.target, true, stop, cut);
        set_chunk_hook(nullptr);
        ASSERT_TRUE(fs::exists(part)) << ::testing::PrintToString(out.errors);
        const std::uint64_t held = fs::file_size(part);
        EXPECT_GT(held, 0u);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], fmt::format("Couldn't copy big.bin: There isn't room {} for big.bin: it needs {} more "
                                             "and only {} is free; the {} already {} stay in .big.bin.vornik-part for "
                                             "a later try",
                                             way.where, format_size(bytes.size() - held), format_size(free_on(way.disk)),
                                             format_size(held), way.verb));
        for (const auto& line : connection_log_lines(d->server().root_text()))
            EXPECT_EQ(line.text.find("(trying again"), std::string::npos) << line.text;

        fs::remove(way.disk / "filler");
        const std::size_t logged = connection_log_lines(d->server().root_text()).size();
        TransferControl again;
        auto later = run_transfer({way.item}, way.target, true, stop, again);
        ASSERT_TRUE(later.errors.empty()) << later.errors.front();
        EXPECT_TRUE(whole_file(way.disk / "big.bin") == bytes);
        EXPECT_FALSE(fs::exists(part));
        const auto lines = connection_log_lines(d->server().root_text());
        std::size_t continued = 0;
        for (std::size_t i = logged; i < lines.size(); ++i)
            continued += lines[i].text.starts_with("Continuing ") && lines[i].text.ends_with(" from " + format_size(held));
        EXPECT_EQ(continued, 1u);
    }
}

// A server that won't set modes or times still gets the whole file under
// its name; it keeps the private mode the part file was made with.
// A folder fetched from the server fails when the disk fills: the
// clean-up removes what the copy made (the file that arrived, the part
// file, not the folder another program saved a report into meanwhile) and
// says what stayed.
TEST_F(CopyOnSshd, AFailedFolderDownloadKeepsWhatAnotherProgramSavedInTheFolderItMade) {
    if (!testing::may_mount()) QUILL_SKIP_OR_FAIL() << "needs root to mount a small disk";
    TempFolder here{"quill-local"};
    std::string bytes;
    for (int i = 0; i < 12 << 20; ++i) bytes.push_back(static_cast<char>((i * 31 + i / 4093) & 0xff));
    fs::create_directories(on_server("tree"));
    write_file(on_server("tree/a.txt"), "first\n");
    write_file(on_server("tree/z.bin"), bytes);
    const fs::path disk = here.path() / "small";
    auto small = testing::ScopedMount::tmpfs(disk, 16 << 20);
    ASSERT_TRUE(small) << "a tmpfs couldn't be mounted";
    const fs::path made = disk / "tree";
    bool saved = false;
    std::uint64_t went = 0;
    set_chunk_hook([&](std::uint64_t chunk) {
        went += chunk;
        if (went < (4u << 20) || std::exchange(saved, true)) return;
        // Another program saves its report in the folder the copy made,
        // then fills the disk.
        write_file(made / "report.txt", "mine\n");
        fill_up(disk / "filler");
    });
    const auto stop = [](const ClashFacts&) { return ClashChoice::Stop; };
    TransferControl control;
    const auto out = run_transfer({at("tree")}, disk.string(), true, stop, control);
    set_chunk_hook(nullptr);
    ASSERT_TRUE(saved);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_TRUE(out.errors[0].ends_with(fmt::format("; 1 new item stayed in {}", made.string()))) << out.errors[0];
    EXPECT_EQ(whole_file(made / "report.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(made / "a.txt"));
    EXPECT_FALSE(fs::exists(made / ".z.bin.vornik-part"));
    EXPECT_FALSE(fs::exists(made / "z.bin"));
}

TEST(CopyOnRefusingSshd, AServerThatRefusesToSetModesStillGetsTheWholeFile) {
    if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
    TempFolder profile{"quill-profile"}, appdata{"quill-appdata"}, here{"quill-local"};
    Sshd d("key", "SSHD_SUBSYSTEM='internal-sftp -P setstat,fsetstat,lsetstat'");
    ASSERT_EQ(d.started, 0);
    testing::sign_in_with_server_key(d, profile.path(), appdata.path());
    set_keychain_store(std::make_shared<testing::MemoryKeychain>());
    set_prompt_handler(std::make_shared<PromptHandler>([](const RemoteQuestion&) { return RemoteAnswer::cancel(); }));
    install_sftp_connector();
    const std::string text(70000, 'x');
    write_file(here.path() / "notes.txt", text);
    TransferControl control;
    const std::string to = d.server().root_text() + d.home().string();
    auto out = run_transfer({(here.path() / "notes.txt").string()}, to, true,
                            [](const ClashFacts&) { return ClashChoice::Stop; }, control);
    EXPECT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(whole_file(d.home() / "notes.txt"), text);
    EXPECT_FALSE(fs::exists(d.home() / ".notes.txt.vornik-part"));
    EXPECT_EQ(stat_of(d.home() / "notes.txt").st_mode & 07777, 0600u);
    set_prompt_handler(nullptr);
    set_connector(RemoteKind::Sftp, nullptr);
}

TEST_F(EditOnSshd, ASaveReachesTheServerAboutTwoSecondsLater) {
    write_file(on_server("notes.txt"), "first draft\n");
    ::chmod(on_server("notes.txt").c_str(), 0640);
    auto local = start_editing(at("notes.txt"));
    ASSERT_TRUE(local) << local.error().text;
    EXPECT_TRUE(local->starts_with(kRuntime + "/quillaton-remote/edit/")) << *local;
    EXPECT_EQ(fs::path(*local).filename(), "notes.txt");
    EXPECT_EQ(whole_file(*local), "first draft\n");
    EXPECT_EQ(stat_of(*local).st_mode & 0777, 0600u);

    write_file(*local, "second draft, a little longer\n");
    auto saved = std::chrono::steady_clock::now();
    auto notices = next_notices();
    auto took = std::chrono::steady_clock::now() - saved;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (EditNotice{fmt::format("Saved notes.txt to {}.", label()), false}));
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(whole_file(on_server("notes.txt")), "second draft, a little longer\n");
    // The server's copy keeps its permissions through the swap.
    EXPECT_EQ(stat_of(on_server("notes.txt")).st_mode & 07777, 0640u);
    expect_no_leftovers("notes.txt");
    bool logged = false;
    for (const LogLine& l : connection_log_lines(d->server().root_text()))
        logged |= l.text == fmt::format("Sent the saved notes.txt back to {}", on_server("notes.txt").string());
    EXPECT_TRUE(logged);

    // An editor that saves by writing a new file and renaming it over the
    // copy is seen just the same.
    const std::string fresh = *local + ".new";
    write_file(fresh, "third draft, written beside and renamed over\n");
    ASSERT_EQ(::rename(fresh.c_str(), local->c_str()), 0);
    saved = std::chrono::steady_clock::now();
    notices = next_notices();
    took = std::chrono::steady_clock::now() - saved;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].problem) << notices[0].text;
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(whole_file(on_server("notes.txt")), "third draft, written beside and renamed over\n");
    EXPECT_EQ(stat_of(on_server("notes.txt")).st_mode & 07777, 0640u);
    expect_no_leftovers("notes.txt");
    ASSERT_EQ(edit_sessions().size(), 1u);
    EXPECT_EQ(edit_sessions()[0].times_sent, 2u);

    // A copy that stays as it was sent sends nothing more.
    // (a change is seen in one round and sent in the next)
    ASSERT_TRUE(testing::sender_rounds_passed(2));
    EXPECT_TRUE(take_edit_notices().empty());
    EXPECT_EQ(conflict_count(), 0u);
}

TEST_F(EditOnSshd, AServerSideChangeAsksOnceAndDontSendLeavesTheServersFile) {
    write_file(on_server("plan.md"), "ours\n");
    auto local = start_editing(at("plan.md"));
    ASSERT_TRUE(local) << local.error().text;

    // Someone changes the file on the server while it is being edited.
    write_file(on_server("plan.md"), "theirs, changed on the server meanwhile\n");
    const struct stat theirs = stat_of(on_server("plan.md"));
    write_file(*local, "mine\n");

    auto notices = next_notices();
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_EQ(conflict_count(), 1u);
    EXPECT_EQ(conflicts[0].file_name, "plan.md");
    EXPECT_EQ(conflicts[0].server_label, label());
    EXPECT_TRUE(notices[0].problem);
    EXPECT_EQ(notices[0].text, fmt::format("plan.md wasn't sent to {}: its copy there had changed. Save again to be "
                                           "asked again.",
                                           label()));
    const struct stat after = stat_of(on_server("plan.md"));
    EXPECT_EQ(whole_file(on_server("plan.md")), "theirs, changed on the server meanwhile\n");
    EXPECT_EQ(after.st_ino, theirs.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, theirs.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, theirs.st_mtim.tv_nsec);
    expect_no_leftovers("plan.md");
    EXPECT_EQ(whole_file(*local), "mine\n");
    EXPECT_EQ(edit_sessions().at(0).last_problem, "Not sent: the server's copy had changed");

    // Not asked again by itself: only the next save asks.
    // (a change is seen in one round and sent in the next)
    ASSERT_TRUE(testing::sender_rounds_passed(2));
    EXPECT_EQ(conflict_count(), 1u);
    EXPECT_TRUE(take_edit_notices().empty());

    {
        std::lock_guard g(lock);
        answer = RemoteAnswer{RemoteAnswer::Yes{false}};  // "Replace It"
    }
    write_file(*local, "mine, saved again\n");
    notices = next_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(conflict_count(), 2u);
    EXPECT_FALSE(notices[0].problem) << notices[0].text;
    EXPECT_EQ(whole_file(on_server("plan.md")), "mine, saved again\n");
    expect_no_leftovers("plan.md");
}

TEST_F(EditOnSshd, ASaveWhileTheServerIsGoneSaysSoAndKeepsTheCopy) {
    write_file(on_server("draft.txt"), "on the server\n");
    auto local = start_editing(at("draft.txt"));
    ASSERT_TRUE(local) << local.error().text;
    set_retry_unit(std::chrono::milliseconds(20));
    const std::string who = label();
    d.reset();  // stops sshd and its sessions: the server is gone
    write_file(*local, "written while the server was away\n");
    auto notices = next_notices(std::chrono::milliseconds(20000));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].problem);
    EXPECT_TRUE(notices[0].text.starts_with("Couldn't send draft.txt to " + who + ": ")) << notices[0].text;
    EXPECT_TRUE(notices[0].text.ends_with(". Save again to try again.")) << notices[0].text;
    // The refusal's own sentence doesn't end in a second full stop.
    EXPECT_EQ(notices[0].text.find(".."), std::string::npos) << notices[0].text;
    EXPECT_NE(notices[0].text.find("refused the connection"), std::string::npos) << notices[0].text;
    EXPECT_EQ(whole_file(*local), "written while the server was away\n");
    ASSERT_EQ(edit_sessions().size(), 1u);
    EXPECT_TRUE(edit_sessions()[0].last_problem);
    EXPECT_EQ(edit_sessions()[0].times_sent, 0u);
}

}  // namespace
}  // namespace quill
