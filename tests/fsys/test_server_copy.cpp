// Copies and moves with a server on one side, through the transfer engine
// and the test backend over a real folder: part files and their rename,
// retries, resuming in a later run, replacing without losing the original,
// two jobs to one destination, and undo of what reached the server.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/path.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/server_lister.hpp"
#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"
#include "platform/file_ops.hpp"
#include "scan/scanjob.hpp"
#include "support/fake_remote_fs.hpp"
#include "platform/mounts.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeRemoteFs;
using testing::FakeServer;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing_support::ScopedEnv;

// Gives the same answer to every clash and ignores the facts. Most tests pass Stop although they
// expect no clash: should one turn up, the job stops instead of replacing or renaming, and the
// checks on its files fail.
ClashCallback always(ClashChoice c) {
    return [c](const ClashFacts&) { return c; };
}

// Sets access and modification time to whole seconds with no fraction. A part file is continued
// when its time matches the source's, so tests use this to make the two agree or differ on
// purpose. The ASSERT leaves this helper alone, not the calling test.
void set_mtime(const fs::path& p, std::int64_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A file of `size` pseudo-random bytes (the same for one seed).
void put_random(const fs::path& p, std::size_t size, unsigned seed = 7) {
    // Makes the parent folders first, so callers can name a path in a folder that isn't there yet.
    fs::create_directories(p.parent_path());
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    // Keeps the low 8 bits of each 32-bit number the generator gives.
    for (char& c : bytes) c = static_cast<char>(gen());
    // The unnamed stream is closed at the end of this statement, so a set_mtime that follows isn't
    // undone by a late write.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Reads both files whole and compares length and content. A file that can't be opened reads as
// empty, so the check means something only when one side is known to hold bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

// Fixture with two temporary folders: `served` is what the server shows as its root, `local` is
// this machine's side. One server file has two spellings here: at("/home/u/x") is the address a
// job is given, and on_server("/home/u/x") is the same file on disk, which lets a test prepare or
// check it without going through the transfer code.
class ServerCopy : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(served.path() / "home/u");
        server.install(RemoteKind::Sftp);
        base = fmt::format("sftp://u@{}", testing::test_host());
        s = *parse_server_path(base + "/");
        // Waits between attempts are counted in this unit, so 10 ms keeps the tests with several
        // retries short. The two tests that depend on the length of the wait set it to a second
        // themselves.
        set_retry_unit(std::chrono::milliseconds(10));
    }
    // The connector and the retry unit are set through free functions and outlast the fixture, so
    // both are put back here. This runs before the members are destroyed, so the connector is gone
    // while `server` still exists.
    void TearDown() override {
        set_connector(RemoteKind::Sftp, nullptr);
        set_retry_unit(std::chrono::milliseconds(1000));
    }
    std::string at(const std::string& p) const { return base + p; }
    // `p` must start with a slash, which is cut off: joining a path with an absolute one would
    // drop the served folder and point at the real /home/u. An empty `p` throws.
    fs::path on_server(const std::string& p) const { return served.path() / p.substr(1); }
    std::string here(const std::string& rel) const { return (local.path() / rel).string(); }
    // The log is looked up by server, not by connection, so it holds the lines of all earlier runs
    // within a test as well.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (const LogLine& l : connection_log_lines(s.root_text())) out.push_back(l.text);
        return out;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    std::size_t lines_with(std::string_view part) const {
        std::size_t n = 0;
        for (const std::string& l : log()) n += l.find(part) != std::string::npos;
        return n;
    }

    TempFolder served;
    TempFolder local;
    // Points the user's data folder into the temporary one, so nothing that is stored there during
    // a test reaches the real one. It reads `local`, and `server` reads `served`, so both must
    // stay declared after those two.
    ScopedEnv data{"XDG_DATA_HOME", (local.path() / "data").string()};
    FakeServer server{served.str()};
    std::string base;
    ServerPath s;
    // Shared by the jobs of a test that don't bring their own. A test that checks the byte figure
    // of a later run makes a fresh one, so that the first run's bytes don't count.
    TransferControl control;
};

TEST_F(ServerCopy, AnUploadGoesThroughItsPartFileAndTakesTheNameOnceComplete) {
    put_file(here("notes.txt"), "hello there");
    set_mtime(here("notes.txt"), 1'600'000'000);
    auto out = run_transfer({here("notes.txt")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    // The message after << is evaluated only when the check fails, so front() isn't called on an
    // empty list. The same form is used throughout.
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(out.done, std::vector<std::string>{at("/home/u/notes.txt")});
    EXPECT_EQ(file_text(on_server("/home/u/notes.txt")), "hello there");
    const auto renames = server.last()->renames();
    ASSERT_FALSE(renames.empty());
    EXPECT_EQ(renames.front(), std::make_pair(std::string("/home/u/.notes.txt.vornik-part"), std::string("/home/u/notes.txt")));
    EXPECT_FALSE(fs::exists(on_server("/home/u/.notes.txt.vornik-part")));
    // The source was given a time well in the past, so equal times mean that the upload carried it
    // over; a file merely written now would differ.
    EXPECT_EQ(fs::last_write_time(on_server("/home/u/notes.txt")), fs::last_write_time(here("notes.txt")));
    // "hello there" is 11 bytes, and the stamp in the undo entry below has to show the same size.
    EXPECT_EQ(control.bytes_done.load(), 11u);
    ASSERT_EQ(out.undo.size(), 1u);
    EXPECT_EQ(out.undo[0].kind, UndoEntry::Kind::Made);
    ASSERT_TRUE(out.undo[0].stamp);
    EXPECT_EQ(out.undo[0].stamp->size, 11u);
}

TEST_F(ServerCopy, ABrokenUploadContinuesInALaterRun) {
    constexpr std::size_t kBig = 100u << 20;
    put_random(here("big.bin"), kBig);
    // The first run breaks off at 40 MB and every attempt after it fails
    // too, so it fails for good and leaves its part file behind.
    server.on_new = [this](FakeRemoteFs& fs) {
        // With chunks of 1 MB the cut at 40 MB falls exactly between two chunks, so the part
        // file's size can be checked to the byte.
        fs.chunk = 1 << 20;
        // The script runs before the new connection joins the list, so an empty list means the
        // first one. That one is cut; each later one fails its "upload_from", the call that
        // continues a part file.
        if (server.connections.empty()) fs.cut_at = 40 << 20;
        else fs.fail_next("upload_from", RemoteError{RemoteErrorKind::Other, "Failure"});
    };
    auto first = run_transfer({here("big.bin")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    ASSERT_EQ(first.errors.size(), 1u);
    // Three retries follow the first attempt, so four attempts fail before the job gives up.
    EXPECT_EQ(lines_with("(trying again, 3 of 3)"), 1u);
    const fs::path part = on_server("/home/u/.big.bin.vornik-part");
    ASSERT_TRUE(fs::exists(part));
    EXPECT_EQ(fs::file_size(part), 40u << 20);
    EXPECT_FALSE(fs::exists(on_server("/home/u/big.bin")));

    server.on_new = nullptr;
    // The retries of the first run may have logged this line already, so the second run is judged
    // by the increase and not by the total.
    const std::size_t continued_before = lines_with("Continuing /home/u/big.bin from 40.0 MB");
    TransferControl again;
    auto second = run_transfer({here("big.bin")}, at("/home/u"), true, always(ClashChoice::Stop), again);
    ASSERT_TRUE(second.errors.empty()) << second.errors.front();
    EXPECT_EQ(lines_with("Continuing /home/u/big.bin from 40.0 MB"), continued_before + 1);
    EXPECT_TRUE(same_bytes(here("big.bin"), on_server("/home/u/big.bin")));
    // The figure covers the whole file: the 40 MB found in the part file count as done, although
    // this run sends only the other 60 MB.
    EXPECT_EQ(again.bytes_done.load(), kBig);
}

// A disk that fills during an upload fails its writes with a bare
// "Failure". Where the server tells its room and the rest of the file
// doesn't fit, the copy ends at once naming the server and what the part
// file holds (an empty one goes); where it can't tell, or has room, the
// failure is tried again as any other.
TEST_F(ServerCopy, AFullServerSaysSoAtOnceAndKeepsWhatArrivedForALaterTry) {
    struct Case {
        const char* name;
        std::int64_t disk;  // bytes the server's disk holds (-1: no end)
        bool tells;         // whether the server tells its room
        bool fails_once;    // one upload fails with a bare "Failure"
        const char* error;  // the copy's error ("{}": the server), or none
        // Expected number of "trying again" lines for this file in the log.
        std::size_t retries;
        std::optional<std::uintmax_t> part;  // the part file's size afterwards
    };
    // The sizes in the messages follow from 1,000,000 bytes per file and 1 KB = 1024 bytes: the
    // whole file is 976.6 KB; with 300,000 bytes (293.0 KB) on the disk, 700,000 are left, which
    // is 683.6 KB. a.bin has to come last: each round empties the server's folder, and the part
    // file it leaves is continued after the loop.
    const std::vector<Case> cases{
        {"b.bin", 0, true, false, "Couldn't copy b.bin: There isn't room on {} for b.bin: it needs 976.6 KB and only 0 B is free",
         0, std::nullopt},
        {"c.bin", 300'000, false, false, "Couldn't copy c.bin: Failure", 3, 300'000},
        {"d.bin", 10'000'000, true, true, nullptr, 1, std::nullopt},
        {"a.bin", 300'000, true, false,
         "Couldn't copy a.bin: There isn't room on {} for a.bin: it needs 683.6 KB more and only 0 B is free; the "
         "293.0 KB already sent stay in .a.bin.vornik-part for a later try",
         0, 300'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty disk; what an earlier case left would use up the room
        // this one counts on.
        fs::remove_all(on_server("/home/u"));
        fs::create_directories(on_server("/home/u"));
        put_random(here(c.name), 1'000'000);
        set_mtime(here(c.name), 1'600'000'000);
        auto script = [&c](FakeRemoteFs& fs) {
            fs.disk_size = c.disk;
            fs.tells_free_space = c.tells;
        };
        // on_new reaches only connections opened later. A job may use one left open by an earlier
        // case, so those get this case's disk too.
        for (const auto& open : server.connections) script(*open);
        server.on_new = script;
        if (c.fails_once) {
            // Makes sure that a connection is open before the failure is planted on the latest
            // one. The job then meets it on its first upload and succeeds on the retry, which
            // gives the one line that d.bin expects.
            auto conn = connection_for(s);
            ASSERT_TRUE(conn);
            server.last()->fail_next("upload", RemoteError{RemoteErrorKind::Other, "Failure"});
        }
        TransferControl job;
        auto out = run_transfer({here(c.name)}, at("/home/u"), true, always(ClashChoice::Stop), job);
        if (c.error) {
            ASSERT_EQ(out.errors.size(), 1u);
            // The pattern comes from the table at run time, so fmt has to be told not to check it
            // while compiling. c.bin's text has no "{}", and the unused host is then ignored.
            EXPECT_EQ(out.errors[0], fmt::format(fmt::runtime(c.error), s.host));
            EXPECT_FALSE(fs::exists(on_server(std::string("/home/u/") + c.name)));
        } else {
            EXPECT_TRUE(out.errors.empty()) << out.errors.front();
            EXPECT_TRUE(same_bytes(here(c.name), on_server(std::string("/home/u/") + c.name)));
        }
        EXPECT_EQ(lines_with(fmt::format("/home/u/{}: Failure (trying again", c.name)), c.retries);
        const fs::path part = on_server(fmt::format("/home/u/.{}.vornik-part", c.name));
        // ASSERT and not EXPECT, because the size and time below can be read only if the file is
        // there.
        ASSERT_EQ(fs::exists(part), c.part.has_value());
        if (!c.part) continue;
        EXPECT_EQ(fs::file_size(part), *c.part);
        // Even an upload that was cut short leaves its part file with the source's time. A later
        // run goes by that to tell that the part belongs to this version of the source.
        EXPECT_EQ(fs::last_write_time(part), fs::last_write_time(here(c.name)));
    }

    // Once there is room, the last one's part file is continued.
    for (const auto& open : server.connections) open->disk_size = -1;
    // Connections that are already open were given back their endless disk above; this keeps new
    // ones from getting the full disk again.
    server.on_new = nullptr;
    TransferControl later;
    auto out = run_transfer({here("a.bin")}, at("/home/u"), true, always(ClashChoice::Stop), later);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    // The 300,000 bytes kept by the full disk are 293.0 KB, so the upload picks up exactly where
    // the room ran out.
    EXPECT_EQ(lines_with("Continuing /home/u/a.bin from 293.0 KB"), 1u);
    EXPECT_TRUE(same_bytes(here("a.bin"), on_server("/home/u/a.bin")));
    EXPECT_FALSE(fs::exists(on_server("/home/u/.a.bin.vornik-part")));
}

// Calls upload_file directly, without the job around it, to look at the two ways a part file that
// is present still isn't continued.
TEST_F(ServerCopy, ATouchedSourceOrAServerThatCantContinueStartsFromTheFirstByte) {
    put_random(here("a.bin"), 300'000);
    set_mtime(here("a.bin"), 1'600'000'000);
    fs::copy_file(here("a.bin"), on_server("/home/u/.a.bin.vornik-part"));
    // Cutting a copy of the source leaves a true beginning of it, so the time alone decides here.
    // The time is set after the cut because resizing changes it.
    fs::resize_file(on_server("/home/u/.a.bin.vornik-part"), 100'000);
    set_mtime(on_server("/home/u/.a.bin.vornik-part"), 1'500'000'000);  // left by another version of the source
    ASSERT_TRUE(upload_file(here("a.bin"), s, "/home/u/a.bin", control));
    EXPECT_EQ(lines_with("Continuing /home/u/a.bin"), 0u);
    EXPECT_TRUE(same_bytes(here("a.bin"), on_server("/home/u/a.bin")));

    // The part matches the source, but the server refuses to continue: the
    // continuing line is written, then the file starts over and the job's
    // figure drops back by the offset.
    fs::copy_file(here("a.bin"), on_server("/home/u/.b.bin.vornik-part"));
    fs::resize_file(on_server("/home/u/.b.bin.vornik-part"), 100'000);
    set_mtime(on_server("/home/u/.b.bin.vornik-part"), 1'600'000'000);
    fs::copy_file(here("a.bin"), here("b.bin"));
    set_mtime(here("b.bin"), 1'600'000'000);
    // Set on the connection that the upload above left open, which the next upload uses again.
    server.last()->no_resume = true;
    TransferControl fresh;
    ASSERT_TRUE(upload_file(here("b.bin"), s, "/home/u/b.bin", fresh));
    EXPECT_EQ(lines_with("Continuing /home/u/b.bin from"), 1u);
    // 100,000 bytes are counted when continuing begins and taken off again when the server
    // refuses; then all 300,000 are sent. Without the step back the figure would end at 400,000.
    EXPECT_EQ(fresh.bytes_done.load(), 300'000u);
    EXPECT_TRUE(same_bytes(here("b.bin"), on_server("/home/u/b.bin")));
}

TEST_F(ServerCopy, AResetIsTriedAgainAfterASecondAndARefusalIsNot) {
    // Goes back to the one second unit, since this test measures the wait itself.
    set_retry_unit(std::chrono::milliseconds(1000));
    put_random(here("r.bin"), 50'000);
    server.on_new = [this](FakeRemoteFs& fs) {
        // Only the first connection is cut, after 20,000 of the 50,000 bytes; the one that
        // replaces it gets through.
        if (server.connections.empty()) fs.cut_at = 20'000;
    };
    const auto t0 = std::chrono::steady_clock::now();
    auto sent = upload_file(here("r.bin"), s, "/home/u/r.bin", control);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_EQ(lines_with("/home/u/r.bin: Connection reset by peer (trying again, 1 of 3)"), 1u);
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    // One wait of one unit is expected. Staying below 1.9 seconds shows that there was neither a
    // second wait nor a longer first one.
    EXPECT_LT(took, std::chrono::milliseconds(1900));
    EXPECT_TRUE(same_bytes(here("r.bin"), on_server("/home/u/r.bin")));
    // The dropped connection and the one opened for the retry.
    EXPECT_EQ(server.connects(), 2);

    auto conn = connection_for(s);
    ASSERT_TRUE(conn);
    // Another attempt wouldn't change a permission error, so the call returns it at once. The
    // missing log line for other.bin below shows that no retry was begun.
    server.last()->fail_next("upload", RemoteError{RemoteErrorKind::PermissionDenied, "Permission denied"});
    auto refused = upload_file(here("r.bin"), s, "/home/u/other.bin", control);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RemoteErrorKind::PermissionDenied);
    EXPECT_EQ(lines_with("/home/u/other.bin: "), 0u);
}

// A stop by the user is treated differently from a failure: a failed upload leaves its part file
// for a later run, a stopped one takes it away.
TEST_F(ServerCopy, AStopDuringARetryWaitRemovesThePartFile) {
    set_retry_unit(std::chrono::milliseconds(1000));
    put_random(here("s.bin"), 50'000);
    // Every connection breaks after 10,000 bytes, so the upload is sure to land in a retry wait.
    // The first wait lasts a second, and the stop at 300 ms falls inside it.
    server.on_new = [](FakeRemoteFs& fs) { fs.cut_at = 10'000; };
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        control.stopped = true;
    });
    auto sent = upload_file(here("s.bin"), s, "/home/u/s.bin", control);
    // The thread must be joined before the test can return: destroying a thread that is still
    // joinable ends the program.
    stopper.join();
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    EXPECT_FALSE(fs::exists(on_server("/home/u/.s.bin.vornik-part")));
    EXPECT_FALSE(fs::exists(on_server("/home/u/s.bin")));
}

TEST_F(ServerCopy, AReplaceKeepsTheOriginalUntilItsReplacementIsCompleteAndKeepsItsMode) {
    put_file(on_server("/home/u/key.txt").string(), "old secret");
    ::chmod(on_server("/home/u/key.txt").c_str(), 0600);
    put_file(here("key.txt"), "new secret!");

    // The upload fails for good: the server keeps its file as it was.
    server.on_new = [](FakeRemoteFs& fs) {
        // Planted on each new connection, so the upload is refused whichever one the job opens.
        // This kind of error isn't retried.
        fs.fail_next("upload", RemoteError{RemoteErrorKind::PermissionDenied, "Permission denied"});
    };
    auto failed = run_transfer({here("key.txt")}, at("/home/u"), true, always(ClashChoice::Replace), control);
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_TRUE(failed.errors[0].starts_with("Couldn't copy key.txt: ")) << failed.errors[0];
    EXPECT_EQ(file_text(on_server("/home/u/key.txt")), "old secret");
    // Nothing changed on the server, so there must be nothing to undo; an entry here would let
    // undo touch the original.
    EXPECT_TRUE(failed.undo.empty());

    server.on_new = nullptr;
    // Drops the scripted connection, so the next run opens one without the planted failure.
    disconnect_server(base);
    TransferControl again;
    auto done = run_transfer({here("key.txt")}, at("/home/u"), true, always(ClashChoice::Replace), again);
    ASSERT_TRUE(done.errors.empty()) << done.errors.front();
    EXPECT_EQ(file_text(on_server("/home/u/key.txt")), "new secret!");
    // The new file has taken over mode 0600 from the one it replaced. Otherwise a file kept
    // private on the server could become readable to others through a replace.
    EXPECT_EQ(fs::status(on_server("/home/u/key.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A replace is recorded as two steps in the order they took effect: the original deleted on
    // the server, then the new file made. The first can't be reversed, and undo uses that entry to
    // say so.
    ASSERT_EQ(done.undo.size(), 2u);
    EXPECT_EQ(done.undo[0], UndoEntry::deleted_on_server(at("/home/u/key.txt")));
    EXPECT_EQ(done.undo[1].kind, UndoEntry::Kind::Made);
}

// The same promise as for single files, for a whole folder: a failure inside it leaves the old
// folder complete and removes the hidden one beside it.
TEST_F(ServerCopy, AReplacedFolderIsSwappedOnlyOnceTheNewOneIsThere) {
    put_file(on_server("/home/u/shots/old.exr").string(), "old");
    put_file(here("shots/a.exr"), "a");
    put_file(here("shots/b.exr"), "b");
    server.on_new = [](FakeRemoteFs& fs) {
        fs.fail_next("upload", RemoteError{RemoteErrorKind::PermissionDenied, "Permission denied"});
    };
    auto failed = run_transfer({here("shots")}, at("/home/u"), true, always(ClashChoice::Replace), control);
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_EQ(file_text(on_server("/home/u/shots/old.exr")), "old");
    EXPECT_FALSE(fs::exists(on_server("/home/u/.shots.vornik-part")));

    server.on_new = nullptr;
    disconnect_server(base);
    auto done = run_transfer({here("shots")}, at("/home/u"), true, always(ClashChoice::Replace), control);
    ASSERT_TRUE(done.errors.empty()) << done.errors.front();
    // Replace isn't merge: old.exr has no counterpart in the new folder and must be gone
    // afterwards.
    EXPECT_FALSE(fs::exists(on_server("/home/u/shots/old.exr")));
    EXPECT_EQ(file_text(on_server("/home/u/shots/b.exr")), "b");
    EXPECT_FALSE(fs::exists(on_server("/home/u/.shots.old.vornik-part")));
    ASSERT_EQ(done.undo.size(), 2u);
    EXPECT_EQ(done.undo[0].kind, UndoEntry::Kind::DeletedOnServer);
}

TEST_F(ServerCopy, ASecondJobToOneDestinationIsRefusedWhileTheFirstRuns) {
    // Same size but different seeds, so the comparison at the end tells which of the two files
    // arrived.
    put_random(here("one/clip.mov"), 200'000, 1);
    put_random(here("two/clip.mov"), 200'000, 2);
    std::atomic<bool> first_running{false};
    std::atomic<bool> release{false};
    server.on_new = [&](FakeRemoteFs& fs) {
        fs.before_chunk = [&] {
            // exchange returns the old value, so the first chunk sets the flag and is held until
            // `release`; chunks after it pass straight through. That keeps the first copy in the
            // middle of its file for as long as the checks below need.
            if (first_running.exchange(true)) return;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    };
    std::thread first([&] {
        LaneScope lane(1);
        TransferControl c;
        auto out = run_transfer({here("one/clip.mov")}, at("/home/u"), true, always(ClashChoice::Stop), c);
        EXPECT_TRUE(out.errors.empty());
    });
    while (!first_running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        LaneScope lane(2);
        // Starts only once the first job is known to be sending, so the refusal doesn't depend on
        // which thread was quicker.
        auto sent = upload_file(here("two/clip.mov"), s, "/home/u/clip.mov", control);
        ASSERT_FALSE(sent);
        EXPECT_TRUE(sent.error().text.starts_with("Another copy to /home/u/clip.mov is under way")) << sent.error().text;
        // The same through a whole job, which reports it and leaves the
        // other job's work alone.
        auto out = run_transfer({here("two/clip.mov")}, at("/home/u"), true, always(ClashChoice::Stop), control);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_TRUE(out.errors[0].starts_with("Couldn't copy clip.mov: Another copy to")) << out.errors[0];
    }
    // The first job can finish only from here on. It is joined before the comparison, as its file
    // takes the final name at the end.
    release = true;
    first.join();
    EXPECT_TRUE(same_bytes(here("one/clip.mov"), on_server("/home/u/clip.mov")));
}

TEST_F(ServerCopy, DownloadsCheckTheSizeAndContinueAnUnchangedPart) {
    // For a download the server holds the source, so here it is the local part file whose time
    // must match the server's file. 50,000 bytes are shown as 48.8 KB.
    put_random(on_server("/home/u/take.wav"), 120'000);
    set_mtime(on_server("/home/u/take.wav"), 1'600'000'000);
    fs::create_directories(here("in"));
    fs::copy_file(on_server("/home/u/take.wav"), here("in/.take.wav.vornik-part"));
    fs::resize_file(here("in/.take.wav.vornik-part"), 50'000);
    set_mtime(here("in/.take.wav.vornik-part"), 1'600'000'000);
    auto out = run_transfer({at("/home/u/take.wav")}, here("in"), true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(lines_with("Continuing /home/u/take.wav from 48.8 KB"), 1u);
    EXPECT_TRUE(same_bytes(here("in/take.wav"), on_server("/home/u/take.wav")));
    EXPECT_FALSE(fs::exists(here("in/.take.wav.vornik-part")));
    EXPECT_EQ(fs::last_write_time(here("in/take.wav")), fs::last_write_time(on_server("/home/u/take.wav")));

    // A server that sends more than it announced: the destination stays
    // as it was and the part file goes.
    put_file(here("in/odd.txt"), "mine");
    put_file(on_server("/home/u/odd.txt").string(), "theirs");
    auto meta = remote_stat(at("/home/u/odd.txt"));
    ASSERT_TRUE(meta);
    // The server announces 6 bytes for "theirs" and sends 10 more, which makes the 16 B in the
    // message.
    server.last()->oversend = 10;
    auto got = download_file(s, "/home/u/odd.txt", here("in/odd.txt"), *meta, control);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text,
              "/home/u/odd.txt arrived as 16 B but the server says it's 6 B; it may have changed while it was copied");
    EXPECT_EQ(file_text(here("in/odd.txt")), "mine");
    EXPECT_FALSE(fs::exists(here("in/.odd.txt.vornik-part")));

    // One that streams on and on is stopped as soon as it passes the size
    // it announced, not read to its end.
    int chunks = 0;
    server.on_new = [&](testing::FakeRemoteFs& fs) {
        fs.oversend = 200'000'000;
        fs.before_chunk = [&] { ++chunks; };
    };
    // Without this the download could run over the connection already open, which on_new never
    // saw.
    forget_connection(s);
    got = download_file(s, "/home/u/odd.txt", here("in/odd.txt"), *meta, control);
    server.on_new = nullptr;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text,
              "/home/u/odd.txt arrived as 4.0 KB but the server says it's 6 B; it may have changed while it was copied");
    // 4.0 KB is already past the announced 6 B, so a few chunks are enough to notice; reading to
    // the end would pass 200 MB through the hook.
    EXPECT_LE(chunks, 3);
    EXPECT_EQ(file_text(here("in/odd.txt")), "mine");
    EXPECT_FALSE(fs::exists(here("in/.odd.txt.vornik-part")));
}

// A server that lists a folder inside itself for ever: the count, the copy
// down and the scan all stop at the walk limit and say so, instead of
// walking on; the copy keeps what lies above it.
TEST_F(ServerCopy, AFolderListedInsideItselfIsWalkedOnlyToTheLimit) {
    // Each listing shows another "again" inside the folder, so no walk would ever reach a bottom
    // by itself.
    server.on_new = [](testing::FakeRemoteFs& fs) { fs.endless = "again"; };
    fs::create_directories(on_server("/home/u/top/again"));
    put_file(on_server("/home/u/top/a.txt").string(), "a");
    const std::string deep_note = " is nested deeper than 256 levels; the rest was left out";
    // Deepest folder below `root`, in levels.
    auto depth_below = [](const fs::path& root) {
        // depth() is 0 for entries directly in `root`, hence the + 1. Files count as well as
        // folders, which is why the a.txt in the deepest folder adds a level.
        std::size_t deepest = 0;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            deepest = std::max<std::size_t>(deepest, static_cast<std::size_t>(it.depth()) + 1);
        return deepest;
    };

    // The top folder and 256 levels below it each show the one-byte a.txt, which makes 257 bytes.
    EXPECT_EQ(item_size(ItemLocation::parse(at("/home/u/top")), control), 257u);  // one "a" per level walked
    fs::create_directories(here("in"));
    auto down = run_transfer({at("/home/u/top")}, here("in"), true, always(ClashChoice::Stop), control);
    // What lies above the limit arrives; the folder where the copy stopped is told.
    EXPECT_EQ(down.errors, std::vector<std::string>{});
    // Reaching the limit is a note and not an error, so the job counts as done and what it copied
    // stays.
    ASSERT_EQ(down.notes.size(), 1u);
    EXPECT_TRUE(down.notes[0].ends_with(deep_note)) << down.notes[0];
    EXPECT_EQ(depth_below(here("in/top")), 257u);  // 256 folders below it, and the "a" in the deepest

    auto lister = server_tree_lister(at("/home/u/top"));
    ASSERT_TRUE(lister);
    ScanProgress progress;
    const ScanNode tree = scan_remote(*lister, at("/home/u/top"), progress);
    std::size_t levels = 0;
    // Follows the one subfolder of each level down and counts the nodes passed, the top one
    // included.
    for (const ScanNode* n = &tree; n; ++levels) {
        const ScanNode* next = nullptr;
        for (const ScanNode& c : n->children)
            if (c.is_dir) next = &c;
        n = next;
    }
    EXPECT_EQ(levels, 258u);  // the top folder, 256 below it, and the one left out, shown empty
    EXPECT_EQ(tree.files, 257u);
    // The folder that was left out counts once as unreadable, so the scan's result shows that it
    // isn't complete.
    EXPECT_EQ(progress.unreadable.load(), 1u);
    server.on_new = nullptr;
}

TEST_F(ServerCopy, FoldersGoBothWaysAndLinksLeadingOutAreLeftBehind) {
    put_file(here("proj/a.txt"), "a");
    put_file(here("proj/sub/b.txt"), "bb");
    fs::create_directories(here("proj/empty"));
    // The two links differ in where they lead: this one out of the folder being sent, the next to
    // a.txt beside it. The second arrives as a plain file with a.txt's content.
    fs::create_symlink("/etc/hostname", here("proj/outside"));
    fs::create_symlink("a.txt", here("proj/inside"));
    auto up = run_transfer({here("proj")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(up.errors.empty()) << up.errors.front();
    EXPECT_EQ(file_text(on_server("/home/u/proj/sub/b.txt")), "bb");
    EXPECT_TRUE(fs::is_directory(on_server("/home/u/proj/empty")));
    EXPECT_EQ(file_text(on_server("/home/u/proj/inside")), "a");
    // symlink_status doesn't follow links, so a link that was copied but leads nowhere would still
    // be found here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(on_server("/home/u/proj/outside"))));
    EXPECT_EQ(lines_with("Skipped " + here("proj/outside") + ": a link to something outside the folder being sent"), 1u);

    fs::create_directories(here("back"));
    auto down = run_transfer({at("/home/u/proj")}, here("back"), true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(down.errors.empty()) << down.errors.front();
    EXPECT_EQ(file_text(here("back/proj/sub/b.txt")), "bb");
    EXPECT_TRUE(fs::is_directory(here("back/proj/empty")));

    // A move to the server removes the original only once it arrived.
    put_file(here("mv/m.txt"), "m");
    // The third argument is false for a move.
    auto moved = run_transfer({here("mv/m.txt")}, at("/home/u"), false, always(ClashChoice::Stop), control);
    ASSERT_TRUE(moved.errors.empty()) << moved.errors.front();
    EXPECT_FALSE(fs::exists(here("mv/m.txt")));
    EXPECT_EQ(file_text(on_server("/home/u/m.txt")), "m");
    // A move is one entry with both places, not a "made" entry, since undo has to bring the file
    // back here and not just delete it there.
    EXPECT_EQ(moved.undo, std::vector<UndoEntry>{UndoEntry::moved(here("mv/m.txt"), at("/home/u/m.txt"))});
}

TEST_F(ServerCopy, UndoDeletesUnchangedServerCopiesAndSaysWhatItCantTakeBack) {
    put_file(here("x.txt"), "x");
    put_file(here("y.txt"), "y");
    put_file(on_server("/home/u/z.txt").string(), "old z");
    put_file(here("z.txt"), "new z");
    auto out = run_transfer({here("x.txt"), here("y.txt")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    auto replaced = run_transfer({here("z.txt")}, at("/home/u"), true, always(ClashChoice::Replace), control);
    ASSERT_TRUE(out.errors.empty());
    ASSERT_TRUE(replaced.errors.empty());
    // Someone changes y.txt on the server after the copy.
    put_file(on_server("/home/u/y.txt").string(), "changed by someone");
    // x.txt still matches the stamp taken when it was made and is deleted. y.txt was 1 byte then
    // and is 18 now, so it is left, with a message.
    auto undone = undo_operation(out.undo);
    EXPECT_FALSE(fs::exists(on_server("/home/u/x.txt")));
    EXPECT_EQ(file_text(on_server("/home/u/y.txt")), "changed by someone");
    EXPECT_EQ(undone.messages,
              std::vector<std::string>{at("/home/u/y.txt") + " has changed since it was made, so it was left alone."});
    EXPECT_TRUE(undone.redo.empty());

    // Undo removes the new z.txt but has no copy of the old one. The name therefore ends up free
    // on the server, and the message tells the user why.
    auto undone_replace = undo_operation(replaced.undo);
    EXPECT_FALSE(fs::exists(on_server("/home/u/z.txt")));
    EXPECT_EQ(undone_replace.messages,
              std::vector<std::string>{
                  "z.txt was deleted on the server when it was replaced, and can't be brought back."});
    EXPECT_TRUE(undone_replace.redo.empty());
}

TEST_F(ServerCopy, ClashesOnAServerAreAskedWithItsFactsAndCopiesThereGetFreeNames) {
    put_file(on_server("/home/u/photo.jpg").string(), "12345");
    put_file(here("photo.jpg"), "abc");
    std::vector<ClashFacts> asked;
    // The same file is sent twice in one job. Both times photo.jpg is taken, so the callback is
    // asked twice; the first copy becomes "photo 2", which the second finds in use and moves on to
    // "photo 3".
    auto out = run_transfer({here("photo.jpg"), here("photo.jpg")}, at("/home/u"), true,
                            [&](const ClashFacts& f) {
                                asked.push_back(f);
                                return ClashChoice::KeepBoth;
                            },
                            control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].destination_size, 5u);
    EXPECT_EQ(asked[0].source_size, 3u);
    EXPECT_EQ(out.done, (std::vector<std::string>{at("/home/u/photo 2.jpg"), at("/home/u/photo 3.jpg")}));
    // A copy into the folder the file is already in isn't asked about: with Stop as the answer a
    // clash would have ended the job. It gets a "copy" name instead.
    auto copy = run_transfer({at("/home/u/photo.jpg")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(copy.errors.empty()) << copy.errors.front();
    EXPECT_EQ(copy.done, std::vector<std::string>{at("/home/u/photo copy.jpg")});
    EXPECT_EQ(file_text(on_server("/home/u/photo copy.jpg")), "12345");
    // The target lies below the source, so the copy would keep finding its own output; it is
    // refused before anything is copied.
    auto inside = run_transfer({at("/home/u")}, at("/home/u/sub"), true, always(ClashChoice::Stop), control);
    EXPECT_EQ(inside.errors, std::vector<std::string>{"Can't put u inside itself."});
}

TEST_F(ServerCopy, BetweenServersAFileCountsOnceAndAGivenLinkSendsItsTarget) {
    put_random(on_server("/home/u/clip.bin"), 70'000);
    fs::create_directories(served.path() / "other");
    // A second server name on the same backend: a copy between them goes
    // through a temporary file here.
    const std::string other = fmt::format("sftp://u@{}-b/other", testing::test_host());
    auto out = run_transfer({at("/home/u/clip.bin")}, other, true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_TRUE(same_bytes(on_server("/home/u/clip.bin"), served.path() / "other/clip.bin"));
    // The bytes travel twice, down to the temporary file and up again, but the figure is 70,000
    // and not 140,000, so progress matches the file's size.
    EXPECT_EQ(control.bytes_done.load(), 70'000u);

    put_file(here("real.txt"), "behind the link");
    // A link that the user picked is followed to its content. That differs from links found inside
    // a folder, which are skipped when they lead outside it.
    fs::create_symlink(here("real.txt"), here("given-link"));
    auto sent = run_transfer({here("given-link")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    ASSERT_TRUE(sent.errors.empty()) << sent.errors.front();
    EXPECT_EQ(file_text(on_server("/home/u/given-link")), "behind the link");
}

// Another program makes the destination folder while a folder copy or
// move with a server on one side runs: the job fails and that folder stays
// as it is, with what is in it; the source stays whole.
TEST_F(ServerCopy, AFailedFolderCopyLeavesAFolderSomeoneElseMadeThere) {
    // The hooks are set for the whole program. A destructor clears them even when a failed ASSERT
    // leaves the test early, so later tests don't run into them.
    struct HookReset {
        ~HookReset() { platform::set_file_op_test_hooks({}); }
    } reset;
    put_file(here("proj/a.txt"), "a");
    put_file(on_server("/home/u/remote/b.txt").string(), "b");
    fs::create_directories(here("back"));
    fs::create_directories(served.path() / "other");
    const std::string other = fmt::format("sftp://u@{}-b/other", testing::test_host());
    // Where the other program saves its file: on the server as the job
    // makes the folder there, here as the job makes its local folder.
    std::map<std::string, fs::path> theirs;
    // The file is saved just before the backend makes the folder, so the name was free when the
    // job looked and is taken when it acts. The map holds just the current case's path, and other
    // folders are made undisturbed.
    server.on_new = [&](FakeRemoteFs& fs) {
        fs.before_make_folder = [&](const std::string& path) {
            if (auto it = theirs.find(path); it != theirs.end()) put_file(it->second, "theirs");
        };
    };
    platform::set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
        if (auto it = theirs.find(path); it != theirs.end()) put_file(it->second, "theirs");
    }});
    // `made_at` is the path as the hook receives it: a path on the server for the two server
    // targets, a local path for the one that lands here.
    const struct {
        std::string source, target, made_at;
        fs::path their_file;
    } cases[] = {
        {here("proj"), at("/home/u"), "/home/u/proj", on_server("/home/u/proj/theirs.txt")},
        {at("/home/u/remote"), here("back"), here("back/remote"), here("back/remote/theirs.txt")},
        {at("/home/u/remote"), other, "/other/remote", served.path() / "other/remote/theirs.txt"},
    };
    for (const auto& c : cases) {
        for (const bool copy : {true, false}) {
            SCOPED_TRACE(c.source + (copy ? " copied to " : " moved to ") + c.target);
            // Set anew for each round, so a path from an earlier case can't set off the hook.
            theirs = {{c.made_at, c.their_file}};
            TransferControl job;
            auto out = run_transfer({c.source}, c.target, copy, always(ClashChoice::Stop), job);
            if (c.target == here("back")) {
                // Here the name was found taken as the job made its folder:
                // asked about as a clash, and Stop leaves it.
                EXPECT_TRUE(out.errors.empty()) << out.errors.front();
                EXPECT_TRUE(out.stopped);
            } else {
                ASSERT_EQ(out.errors.size(), 1u);
                // The qualification is needed: the variable being declared already hides the
                // function `name` within its own initializer.
                const std::string name(quill::name(c.source));
                EXPECT_TRUE(out.errors[0].starts_with((copy ? "Couldn't copy " : "Couldn't move ") + name + ": "))
                    << out.errors[0];
            }
            EXPECT_EQ(file_text(c.their_file), "theirs");
            // Both sources are checked in every round, moves included: a move that failed must not
            // have removed anything.
            EXPECT_EQ(file_text(here("proj/a.txt")), "a");
            EXPECT_EQ(file_text(on_server("/home/u/remote/b.txt")), "b");
            // Takes the other program's folder away again, so the name is free when the next round
            // begins.
            fs::remove_all(c.their_file.parent_path());
        }
    }
}

// A folder copy that fails part way, either way: the folder it made goes
// again.
TEST_F(ServerCopy, AFailedFolderCopyRemovesTheFolderItMade) {
    put_file(here("proj/sub/a.txt"), "a");
    server.on_new = [&](FakeRemoteFs& fs) {
        // Waits until the folder is being made before planting the refusal, so the job fails on a
        // file inside a folder it has already created. Planted earlier, it wouldn't be tied to
        // that moment.
        fs.before_make_folder = [&fs](const std::string& path) {
            if (path == "/home/u/proj")
                fs.fail_next("upload_and_settle", {RemoteErrorKind::PermissionDenied, "Permission denied"});
        };
        // The way down fails differently: remote itself can be listed and gets its local folder,
        // then listing its subfolder is refused.
        fs.refuse_listing("/home/u/remote/sub");
    };
    auto up = run_transfer({here("proj")}, at("/home/u"), true, always(ClashChoice::Stop), control);
    ASSERT_EQ(up.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(on_server("/home/u/proj")));

    put_file(on_server("/home/u/remote/sub/b.txt").string(), "b");
    fs::create_directories(here("back"));
    auto down = run_transfer({at("/home/u/remote")}, here("back"), true, always(ClashChoice::Stop), control);
    ASSERT_EQ(down.errors.size(), 1u);
    // An empty folder shows that neither the folder nor a hidden part of it was left behind.
    EXPECT_TRUE(fs::is_empty(here("back")));
}

TEST_F(ServerCopy, AMergingMoveOnAServerRemovesTheEmptiedFolderAndUndoMakesItAgain) {
    put_file(on_server("/home/u/a/shots/1.exr").string(), "1");
    put_file(on_server("/home/u/a/shots/2.exr").string(), "2");
    put_file(on_server("/home/u/b/shots/0.exr").string(), "0");
    // Both sides have a shots folder, so Merge moves 1.exr and 2.exr in beside 0.exr. The source
    // folder is then empty and is removed.
    auto out = run_transfer({at("/home/u/a/shots")}, at("/home/u/b"), false, always(ClashChoice::Merge), control);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_FALSE(fs::exists(on_server("/home/u/a/shots")));
    EXPECT_EQ(file_text(on_server("/home/u/b/shots/2.exr")), "2");
    ASSERT_FALSE(out.undo.empty());
    // The removed folder is recorded last, after the moves that emptied it. Undo has to make it
    // again before the files can go back into it.
    EXPECT_EQ(out.undo.back(), UndoEntry::removed_empty_folder(at("/home/u/a/shots")));
    auto undone = undo_operation(out.undo);
    EXPECT_TRUE(undone.messages.empty()) << undone.messages.front();
    EXPECT_EQ(file_text(on_server("/home/u/a/shots/1.exr")), "1");
    // 0.exr was in the target before the merge, so undo must leave it there while it takes 1.exr
    // out.
    EXPECT_EQ(file_text(on_server("/home/u/b/shots/0.exr")), "0");
    EXPECT_FALSE(fs::exists(on_server("/home/u/b/shots/1.exr")));
    // Redo moves them again.
    auto redone = undo_operation(undone.redo);
    // undo_operation gives back the entries that reverse what it did, so redo is the same call on
    // that list.
    EXPECT_TRUE(redone.messages.empty()) << redone.messages.front();
    EXPECT_EQ(file_text(on_server("/home/u/b/shots/1.exr")), "1");
}

}  // namespace
}  // namespace quill
