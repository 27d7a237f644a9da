// Compare Folders on real temporary trees: the two-file rule with times set
// by utimensat, pairing and order of names, links, unreadable folders and
// files, stop; then the sync plan and its texts, and the local sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fsys/compare.hpp"
#include "fsys/compare_sync.hpp"
#include "fsys/undo.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing_support::ScopedEnv;

// Default modification time in whole seconds, so files written without a time of their own agree
// in time on both sides.
constexpr std::int64_t kBase = 1'700'000'000;

// Writes the file, then sets its times. That order matters, because writing would move the
// modification time to now; the temporary stream is closed at the end of its statement, before
// utimensat runs. Zero nanoseconds keep differences exact in seconds. A failed ASSERT returns from
// this helper alone, so the calling test carries on.
void put(const fs::path& path, const std::string& text, std::int64_t mtime = kBase) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file that can't be opened reads as an empty string, so a check against non-empty text also
// proves that the file is there.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two empty roots, left and right, under one temporary folder. L and R are built from temp, so
// temp must stay declared before them. Runs within a test share stop and read, and nothing here
// sets them back between runs.
struct Compare : ::testing::Test {
    TempFolder temp;
    fs::path L = temp.path() / "left";
    fs::path R = temp.path() / "right";
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> read{0};
    void SetUp() override {
        fs::create_directories(L);
        fs::create_directories(R);
    }
    CompareOutcome run(bool sub = true, bool contents = false, bool ignore = false) {
        return compare_folders(L.string(), R.string(), sub, contents, ignore, stop, read);
    }
    // Reduces a comparison to path and status, in the order returned, so a test can check content
    // and sorting with one equality. A failed comparison is recorded as a test failure and gives
    // an empty list.
    std::vector<std::pair<std::string, CompareStatus>> rows(bool sub = true, bool contents = false, bool ignore = false) {
        auto out = run(sub, contents, ignore);
        EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
        std::vector<std::pair<std::string, CompareStatus>> r;
        // EXPECT_TRUE doesn't leave the function, so the error case must be kept away from the
        // dereference.
        if (out)
            for (auto& row : *out) r.emplace_back(row.path, row.status);
        return r;
    }
};

using S = CompareStatus;

TEST(CompareTwoFiles, TimesWithinTwoSecondsAreEqual) {
    // The size decides only while the times are within two seconds: 5 against 6 bytes at 2 s is
    // Different, but at 10 s the later side wins even with times ignored. Ignoring times therefore
    // changes the result just for equal sizes, as with the files an hour apart.
    const struct {
        std::uint64_t lsize, rsize;
        std::int64_t ltime, rtime;
        bool ignore;
        S want;
    } cases[] = {
        {5, 5, kBase + 2, kBase, false, S::Same},         // exactly 2 s
        {5, 5, kBase + 3, kBase, false, S::NewerLeft},    // exactly 3 s
        {5, 5, kBase, kBase + 3, false, S::NewerRight},
        {5, 6, kBase + 2, kBase, false, S::Different},    // sizes differ within 2 s
        {5, 6, kBase + 2, kBase, true, S::Different},     // ignore times has no effect there
        {5, 6, kBase + 10, kBase, true, S::NewerLeft},
        {5, 5, kBase + 3600, kBase, true, S::Same},       // 1 h apart, ignore times
        {5, 5, 0, kBase, false, S::NewerRight},           // no time on one side
    };
    for (const auto& c : cases) {
        SideInfo l{c.lsize, c.ltime, false}, r{c.rsize, c.rtime, false};
        EXPECT_EQ(compare_two_files(l, r, c.ignore), c.want) << c.lsize << " " << c.ltime - c.rtime << " " << c.ignore;
    }
}

// The contents check is off here, so "two" counts as Same although its bytes are x and y: size and
// time agree within the limit.
TEST_F(Compare, FilesOnDiskFollowTheTimeRule) {
    put(L / "two", "x", kBase + 2);
    put(R / "two", "y", kBase);
    put(L / "three", "x", kBase + 3);
    put(R / "three", "x", kBase);
    put(L / "size", "xx", kBase + 1);
    put(R / "size", "x", kBase);
    put(L / "hour", "x", kBase + 3600);
    put(R / "hour", "x", kBase);
    auto want = std::vector<std::pair<std::string, S>>{
        {"hour", S::NewerLeft}, {"size", S::Different}, {"three", S::NewerLeft}, {"two", S::Same}};
    EXPECT_EQ(rows(), want);
    // With times ignored, "hour" and "three" have equal sizes and become Same, while "size" stays
    // Different with 2 bytes against 1.
    want[0].second = S::Same;
    want[2].second = S::Same;
    EXPECT_EQ(rows(true, false, true), want);
    // The counter adds up over both runs: four files on each of two sides, twice, makes 16.
    EXPECT_EQ(read.load(), 16u);
}

// Photo.JPG and photo.jpg are two unpaired files, yet they sort side by side because their
// lower-cased paths are equal. The test needs a file system that tells case apart.
TEST_F(Compare, NamesPairByBytesAndSortByLowerCasedPath) {
    put(L / "Photo.JPG", "x");
    put(R / "photo.jpg", "x");
    put(L / "a.txt", "x");
    put(L / "a" / "b.txt", "x");
    // Puts folder "a" on both sides, so it is walked and its files get rows. "only" exists on the
    // left alone and stays one row, whatever lies below it.
    put(R / "a" / "keep", "x");
    put(L / "B.txt", "x");
    fs::create_directories(L / "only" / "deep");
    put(L / "only" / "deep" / "f", "x");
    // The byte 0xff never occurs in valid UTF-8, so this name shows that pairing works on raw
    // bytes and the path comes back unchanged.
    std::string bad = "bad\xff";
    put(L / bad, "x");
    put(R / bad, "x");
    // "a.txt" comes before "a/b.txt" because '.' is 0x2e and '/' is 0x2f; for the same kind of
    // reason "B.txt", lower-cased, comes before "bad".
    auto want = std::vector<std::pair<std::string, S>>{
        {"a.txt", S::OnlyLeft}, {"a/b.txt", S::OnlyLeft}, {"a/keep", S::OnlyRight}, {"B.txt", S::OnlyLeft},
        {bad, S::Same}, {"only", S::OnlyLeft}, {"Photo.JPG", S::OnlyLeft}, {"photo.jpg", S::OnlyRight}};
    EXPECT_EQ(rows(), want);
    // Without subfolders a folder on both sides gives no row at all.
    auto flat = rows(false);
    // The two rows below "a" disappear, 8 - 2 = 6. The folder "only" still counts, being on one
    // side alone.
    EXPECT_EQ(flat.size(), want.size() - 2);
}

// The clash is reported at the folder itself; "x/inner" gets no row of its own.
TEST_F(Compare, FolderAgainstFileIsOneDifferentRow) {
    put(L / "x" / "inner", "x");
    put(R / "x", "file");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, S>>{{"x", S::Different}}));
}

// The link to a file, the dangling link and the fifo have no partner on the right, so if they were
// listed they would show up as OnlyLeft.
TEST_F(Compare, LinksToFilesAreLeftOutLinksToFoldersWalked) {
    put(temp.path() / "elsewhere" / "f", "x");
    put(temp.path() / "target.txt", "x");
    fs::create_symlink(temp.path() / "target.txt", L / "file-link");
    fs::create_symlink(temp.path() / "nowhere", L / "broken");
    ::mkfifo((L / "fifo").c_str(), 0600);
    fs::create_symlink(temp.path() / "elsewhere", L / "dir-link");
    // The right needs a folder of this name too, or the link would be one OnlyLeft row and the
    // walk through it would go untested.
    fs::create_directories(R / "dir-link");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, S>>{{"dir-link/f", S::OnlyLeft}}));
}

// Each loop leads back to its own root, so sub/loop/sub/loop and so on exists on both sides. The
// single row shows that the files aren't listed again through the link.
TEST_F(Compare, ALinkLoopEnds) {
    put(L / "sub" / "f", "x");
    put(R / "sub" / "f", "x");
    fs::create_directory_symlink(L, L / "sub" / "loop");
    fs::create_directory_symlink(R, R / "sub" / "loop");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, S>>{{"sub/f", S::Same}}));
}

// All pairs have equal size and time, so they are Same until the contents check reads them;
// "other" then differs in its last byte.
TEST_F(Compare, ContentsCatchOtherBytesAndUnreadableFilesDiffer) {
    put(L / "same", "abc");
    put(R / "same", "abc");
    put(L / "other", "abc");
    put(R / "other", "abd");
    put(L / "locked", "abc");
    put(R / "locked", "abc");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, S>>{{"locked", S::Same}, {"other", S::Same}, {"same", S::Same}}));
    EXPECT_EQ(rows(true, true), (std::vector<std::pair<std::string, S>>{
                                    {"locked", S::Same}, {"other", S::Different}, {"same", S::Same}}));
    ::chmod((L / "locked").c_str(), 0);
    testing::open_up(temp.path());
    testing::open_up(L);
    testing::open_up(R);
    // Every left file except "locked" gets read permission for others, so that one alone can't be
    // read by the unprivileged run.
    for (auto& e : fs::directory_iterator(L)) if (e.path().filename() != "locked") ::chmod(e.path().c_str(), 0644);
    for (auto& e : fs::directory_iterator(R)) ::chmod(e.path().c_str(), 0644);
    // Root reads files whatever their mode bits say, so the mode 0 file means something only in an
    // unprivileged run. The result is flattened to one string to be handed back.
    std::string seen = testing::as_unprivileged([&] {
        std::atomic<bool> s{false};
        std::atomic<std::uint64_t> n{0};
        auto out = compare_folders(L.string(), R.string(), true, true, false, s, n);
        if (!out) return out.error().message;
        std::string text;
        for (auto& r : *out) text += r.path + "=" + std::string(compare_status_label(r.status)) + ";";
        return text;
    });
    // "locked" holds the same bytes on both sides but can't be verified, so it turns from Same to
    // Different. The comparison still finishes, unlike with an unreadable folder.
    EXPECT_EQ(seen, "locked=Different;other=Different;same=Same;");
}

// If an unreadable left folder were taken as empty, sub/keep would look like OnlyRight, and a
// mirror would delete it. So the whole comparison fails and names the folder.
TEST_F(Compare, UnreadableFoldersEndTheComparison) {
    put(L / "sub" / "gone-on-right", "x");
    put(R / "sub" / "keep", "x");
    ::chmod((L / "sub").c_str(), 0);
    testing::open_up(temp.path());
    testing::open_up(L);
    testing::open_up(R);
    ::chmod((R / "sub").c_str(), 0755);
    std::string seen = testing::as_unprivileged([&] {
        std::atomic<bool> s{false};
        std::atomic<std::uint64_t> n{0};
        auto out = compare_folders(L.string(), R.string(), true, false, false, s, n);
        return out ? std::string("rows") : out.error().message;
    });
    EXPECT_EQ(seen, "Couldn't read " + (L / "sub").string() + ": Permission denied");
    ::chmod((L / "sub").c_str(), 0755);

    // A root that doesn't exist fails in the same form, with the system's reason at the end.
    auto missing = compare_folders((temp.path() / "nope").string(), R.string(), true, false, false, stop, read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Couldn't read " + (temp.path() / "nope").string() + ": No such file or directory");
}

// The left root is the only folder with anything in it, so a flag looked at just when moving on to
// another folder could be missed and rows returned.
TEST_F(Compare, StopGivesStoppedEvenAfterTheLastFolder) {
    put(L / "f", "x");
    stop = true;
    auto out = run();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Stopped.");
}

TEST_F(Compare, StopWhileHashingInTheLastFolderGivesStoppedNotRows) {
    // Large sparse files of equal size and time: the contents check reads
    // them while the stop comes.
    for (const fs::path& side : {L, R}) {
        int fd = ::open((side / "big").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extends the empty file to 8 GiB without writing data, so it takes next to no disk space
        // but is long to read.
        ASSERT_EQ(::ftruncate(fd, 8LL << 30), 0);
        timespec times[2] = {{kBase, 0}, {kBase, 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    std::thread stopper([&] {
        // The stop has to land while the files are being read; a run that finished within 100 ms
        // would return rows and fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    auto out = run(true, true);
    // Join before the assertion: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable ends the process.
    stopper.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Stopped.");
}

// An empty piece adds no slash, and a base that already ends in a slash doesn't get a second one.
TEST(JoinRelative, AppendsEachPiece) {
    EXPECT_EQ(join_relative("/a", ""), "/a");
    EXPECT_EQ(join_relative("/a/", "b/c"), "/a/b/c");
    EXPECT_EQ(join_relative("/", "b"), "/b");
}

TEST(CompareState, RunsInTheBackgroundAndRestartsForget) {
    TempFolder temp;
    put(temp.path() / "l" / "f", "x");
    fs::create_directories(temp.path() / "r");
    auto state = spawn_compare((temp.path() / "l").string(), (temp.path() / "r").string());
    // Index 5 is Same, the last status, so matching rows start out hidden.
    EXPECT_FALSE(state->show[5]);
    EXPECT_TRUE(state->include_subfolders);
    // Polls for at most about 5 s, 500 times 10 ms; the ASSERT after it catches a run that never
    // delivered.
    for (int i = 0; i < 500 && !poll_compare(*state); ++i) ::usleep(10'000);
    ASSERT_NE(state->rows(), nullptr);
    EXPECT_EQ(state->rows()->size(), 1u);
    // Choices made on the old rows must not carry over to a new comparison, where the same path
    // may mean something else.
    state->left_out.insert("f");
    state->reviewing_deletions = true;
    start_compare(*state);
    EXPECT_TRUE(state->left_out.empty());
    EXPECT_FALSE(state->reviewing_deletions);
    EXPECT_EQ(state->rows(), nullptr);
}

// --- the plan ---------------------------------------------------------------

TEST(SyncPlan, EveryStatusInEveryMode) {
    using A = SyncAction;
    std::vector<CompareRow> rows;
    // One row per status, made by casting the index; this relies on the statuses being numbered
    // from 0 without gaps, in the order of the table's columns.
    for (int s = 0; s < kCompareStatusCount; ++s) rows.push_back({"r" + std::to_string(s), {}, {}, static_cast<S>(s)});
    const std::optional<A> no;
    // rows: Only left, Only right, Newer left, Newer right, Different, Same
    const std::vector<std::optional<A>> table[kSyncModeCount] = {
        {A::CopyRight, no, A::CopyRight, no, no, no},
        {no, A::CopyLeft, no, A::CopyLeft, no, no},
        {A::CopyRight, A::CopyLeft, A::CopyRight, A::CopyLeft, no, no},
        {A::CopyRight, A::DeleteRight, A::CopyRight, A::CopyRight, A::CopyRight, no},
    };
    for (int m = 0; m < kSyncModeCount; ++m) {
        std::vector<SyncItem> want;
        for (int s = 0; s < kCompareStatusCount; ++s)
            if (table[m][s]) want.push_back({*table[m][s], rows[s].path});
        EXPECT_EQ(sync_plan(rows, {}, static_cast<SyncMode>(m)), want) << m;
        // A row left out gets no action in any mode.
        auto without = want;
        // r0 and r1 are the OnlyLeft and OnlyRight rows, so leaving them out removes a copy or a
        // deletion depending on the mode.
        std::erase_if(without, [](const SyncItem& i) { return i.path == "r0" || i.path == "r1"; });
        EXPECT_EQ(sync_plan(rows, {"r0", "r1"}, static_cast<SyncMode>(m)), without) << m;
    }
}

TEST(SyncPlan, SummaryAndButtons) {
    // Paths must be unique, p0, p1 and so on, since the plan refers to rows by path.
    auto rows_of = [](std::vector<S> statuses) {
        std::vector<CompareRow> rows;
        for (std::size_t i = 0; i < statuses.size(); ++i) rows.push_back({"p" + std::to_string(i), {}, {}, statuses[i]});
        return rows;
    };
    // Same rows are not counted as left alone, which is why three of them give "Nothing to do".
    // The button asks for a review only when there is something to delete: a mirror that just
    // copies still says "Sync".
    const struct {
        std::vector<S> statuses;
        SyncMode mode;
        std::string summary, button;
    } cases[] = {
        {{S::Same, S::Same, S::Same}, SyncMode::UpdateRight, "Nothing to do", "Sync"},
        {{S::OnlyRight, S::NewerRight}, SyncMode::UpdateRight, "2 left alone", "Sync"},
        {{S::OnlyLeft, S::OnlyRight, S::Different}, SyncMode::BothWays,
         "1 copied to the right · 1 copied to the left · 1 left alone", "Sync"},
        {{S::OnlyLeft, S::OnlyRight}, SyncMode::MirrorRight, "1 copied to the right · 1 deleted", "Review Deletions…"},
        {{S::OnlyLeft}, SyncMode::MirrorRight, "1 copied to the right", "Sync"},
    };
    for (const auto& c : cases) {
        auto rows = rows_of(c.statuses);
        auto counts = sync_counts(rows, sync_plan(rows, {}, c.mode));
        EXPECT_EQ(sync_summary(counts), c.summary);
        EXPECT_EQ(sync_button_text(c.mode, counts), c.button);
    }
    auto rows = rows_of({S::OnlyRight});
    auto counts = sync_counts(rows, sync_plan(rows, {}, SyncMode::MirrorRight));
    EXPECT_EQ(delete_and_sync_text(counts), "Delete 1 and Sync");
    EXPECT_EQ(review_deletions_heading(counts), "Mirror will delete 1 item on the right (to the Trash):");
    EXPECT_EQ(folders_match_text(rows_of({S::Same, S::Same, S::Same})), "The folders match (3 items).");
    EXPECT_EQ(folders_match_text({}), "The folders match (0 items).");
    // One differing row is enough for no text at all.
    EXPECT_EQ(folders_match_text(rows), std::nullopt);
    // The path is cut to its first piece, "a", and the Same row drops out.
    EXPECT_EQ(differing_top_items({{"a/b/c", {}, {}, S::OnlyLeft}, {"d", {}, {}, S::Same}}),
              (std::vector<std::pair<S, std::string>>{{S::OnlyLeft, "a"}}));
}

// --- the local sync ----------------------------------------------------------

struct Sync : Compare {
    // The home Trash lives under XDG_DATA_HOME, so this keeps replaced and deleted items inside
    // the test's own folder. The base class builds temp first, which makes it usable here.
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    TransferControl control;
    std::vector<SyncItem> plan_for(SyncMode mode) {
        auto out = run();
        EXPECT_TRUE(out.has_value());
        return sync_plan(*out, {}, mode);
    }
};

// The plan has three items: doc is newer on the right and x is a file against a folder, both
// copied over; extra is on the right alone and is deleted.
TEST_F(Sync, MirrorReplacesNewerRightAndFileUnderFolderAndUndoPutsBack) {
    put(L / "doc", "old", kBase);
    put(R / "doc", "newer", kBase + 100);
    put(L / "x" / "inner", "in");
    put(R / "x", "a file");
    put(R / "extra", "gone");
    auto plan = plan_for(SyncMode::MirrorRight);
    ASSERT_EQ(plan.size(), 3u);
    auto out = run_sync(L.string(), R.string(), plan, false, control);
    // The streamed message is evaluated only when the check fails, so errors[0] isn't touched on
    // an empty list.
    EXPECT_TRUE(out.errors.empty()) << out.errors[0];
    EXPECT_EQ(read_text(R / "doc"), "old");
    EXPECT_EQ(read_text(R / "x" / "inner"), "in");
    EXPECT_FALSE(fs::exists(R / "extra"));
    // Starts as true so that the check below proves the call sets it to false.
    bool err = true;
    EXPECT_EQ(sync_report_text(out, err), "Synced 3 items.");
    EXPECT_FALSE(err);
    // The replaced and deleted items wait in the Trash; undo brings them back.
    auto undone = undo_operation(out.undo);
    EXPECT_EQ(read_text(R / "doc"), "newer");
    EXPECT_EQ(read_text(R / "x"), "a file");
    EXPECT_EQ(read_text(R / "extra"), "gone");
}

// Deletions add nothing to the byte total but do count as synced items. The right root itself
// stays.
TEST_F(Sync, DeletionsOnlyCountTheDeleted) {
    put(R / "a", "1");
    put(R / "b", "2");
    auto out = run_sync(L.string(), R.string(), plan_for(SyncMode::MirrorRight), false, control);
    EXPECT_EQ(control.total_bytes.load(), 0u);
    bool err = true;
    EXPECT_EQ(sync_report_text(out, err), "Synced 2 items.");
    EXPECT_TRUE(fs::is_empty(R));
}

// The plan is written by hand, since a comparison would call these files Same. With the fourth
// argument true, a target of equal size and a time 1 s apart is skipped and not listed as done.
TEST_F(Sync, ArrivedFilesAreLeftAloneOnRetry) {
    put(L / "a", "same", kBase);
    put(R / "a", "same", kBase + 1);
    auto out = run_sync(L.string(), R.string(), {{SyncAction::CopyRight, "a"}}, true, control);
    EXPECT_EQ(out.skipped, 1u);
    EXPECT_TRUE(out.done.empty());
}

// The right side on a server (the test backend over a real folder): listed
// through the server, mirrored with copies that replace, deletions that
// take a folder with everything in it, and no link out of the left folder
// followed up to the server.
struct ServerSync : Sync {
    TempFolder served;
    testing::FakeServer server{served.str()};
    std::string right = fmt::format("sftp://u@{}/r", testing::test_host());
    void SetUp() override {
        Sync::SetUp();
        server.install(RemoteKind::Sftp);
    }
    // Takes the Sftp connector away again, so later tests don't reach a server that goes with this
    // fixture.
    void TearDown() override { set_connector(RemoteKind::Sftp, nullptr); }
    // Maps a path below the remote root /r to the real file behind it, so tests can prepare and
    // inspect the server side directly.
    fs::path on_server(const std::string& rel) const { return served.path() / "r" / rel; }
};

TEST_F(ServerSync, MirrorToAServerFolder) {
    put(L / "doc", "new text", kBase + 100);
    put(L / "sub" / "inner", "x");
    put(temp.path() / "outside" / "secret", "s");
    // The comparison walks this link like a folder and lists it as OnlyLeft, so the plan asks to
    // copy it; it is the sync that refuses to.
    fs::create_directory_symlink(temp.path() / "outside", L / "away");
    put(on_server("doc"), "old", kBase);
    put(on_server("sub/inner"), "x");
    put(on_server("extra/deep/file"), "gone");

    auto rows = compare_folders(L.string(), right, true, true, false, stop, read);
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<std::pair<std::string, S>> got;
    for (const auto& r : *rows) got.emplace_back(r.path, r.status);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, S>>{
                       {"away", S::OnlyLeft}, {"doc", S::NewerLeft}, {"extra", S::OnlyRight}, {"sub/inner", S::Same}}));

    auto out = run_sync(L.string(), right, sync_plan(*rows, {}, SyncMode::MirrorRight), false, control);
    // The refused link is reported as an error, while the copy and the deletion in the same plan
    // still go through.
    EXPECT_EQ(out.errors, (std::vector<std::string>{"Skipped " + (L / "away").string() +
                                                    ": it's a link to something outside " + L.string()}));
    EXPECT_EQ(read_text(on_server("doc")), "new text");
    EXPECT_FALSE(fs::exists(on_server("extra")));
    EXPECT_FALSE(fs::exists(on_server("away")));
    // The whole folder has one undo entry with its full server address; other entries may stand
    // beside it, hence the search.
    EXPECT_TRUE(std::ranges::any_of(out.undo, [&](const UndoEntry& u) {
        return u.kind == UndoEntry::Kind::DeletedOnServer && u.path == right + "/extra";
    }));
}

// The error must say something, but not in the "Couldn't read" form used for local folders.
TEST_F(ServerSync, AServerFolderThatIsntThereEndsTheComparison) {
    auto out = compare_folders(L.string(), right + "/nope", true, false, false, stop, read);
    ASSERT_FALSE(out);
    EXPECT_FALSE(out.error().message.empty());
    EXPECT_EQ(out.error().message.find("Couldn't read"), std::string::npos) << out.error().message;
}

}  // namespace
}  // namespace quill
