// The part-file journals: a run that is killed while it writes under a
// hidden name leaves that name behind, and the next start's sweep removes
// it, while the part files and journals of runs still going stay.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file_ops.hpp"
#include "platform/mounts.hpp"
#include "platform/part_journal.hpp"
#include "support/paused_child.hpp"
#include "support/temp_folder.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Another run of the program that keeps a journal in `journals` and writes
// `name` in `folder` under a hidden name, paused once the bytes are in.
testing::PausedChild::Body copy_in_another_run(const fs::path& journals, const fs::path& folder,
                                               const std::string& name) {
    return [=](const std::function<void()>& pause) {
        set_file_op_test_hooks({.without_tmpfile = true});
        if (!start_part_file_journal(journals.string())) return 2;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto file = PendingFile::make(dir, name, 0644);
        if (!file || ::write(file->fd(), "bytes", 5) != 5) return 3;
        pause();
        return file->give_name(name) == 0 ? 0 : 4;
    };
}

bool is_copy_part(const std::string& name) { return name.find(kCopyPartMark) != std::string::npos; }

TEST(PartFileJournal, AKilledRunsHiddenFilesGoAndARunningOnesStay) {
    TempFolder temp;
    const fs::path journals = temp.path() / "journals", folder = temp.path() / "folder";
    fs::create_directories(folder);
    put_file(folder / "keep.txt", "not ours");
    put_file(folder / ".x.vornik-part", "a transfer to resume");
    {
        testing::PausedChild killed(copy_in_another_run(journals, folder, "killed.bin"));
        ASSERT_TRUE(killed.paused());
        killed.kill();
    }
    testing::PausedChild running(copy_in_another_run(journals, folder, "running.bin"));
    ASSERT_TRUE(running.paused());
    auto before = names(folder);
    ASSERT_EQ(std::count_if(before.begin(), before.end(), is_copy_part), 2) << ::testing::PrintToString(before);
    ASSERT_EQ(names(journals).size(), 2u);

    EXPECT_EQ(sweep_part_file_journals(journals.string()), 1u);

    auto after = names(folder);
    ASSERT_EQ(after.size(), 3u) << ::testing::PrintToString(after);
    EXPECT_TRUE(after[0].starts_with(".running.bin.vornik-copy-")) << after[0];
    EXPECT_EQ(after[1], ".x.vornik-part");
    EXPECT_EQ(after[2], "keep.txt");
    // The running copy's journal stays, and the copy goes on to its name.
    EXPECT_EQ(names(journals).size(), 1u);
    EXPECT_TRUE(running.finish());
    EXPECT_EQ(file_text(folder / "running.bin"), "bytes");
    EXPECT_EQ(names(folder), (std::vector<std::string>{".x.vornik-part", "keep.txt", "running.bin"}));
    EXPECT_EQ(sweep_part_file_journals(journals.string()), 0u);
    EXPECT_TRUE(names(journals).empty());
}

// A transfer's hold on a part file: another run is refused while the
// holder lives, and once it is killed the next hold gets what it noted; a
// finished hold leaves nothing for the next.
TEST(PartFileJournal, AHoldOnATransferPartFileIsSeenByOtherRunsAndOutlivesAKilledOne) {
    TempFolder temp;
    const std::string journals = (temp.path() / "journals").string();
    const std::string key = "sftp://u@host:22/srv/.m.bin.vornik-part";
    auto holder = [&](const std::string& facts) {
        return [=](const std::function<void()>& pause) {
            if (!start_part_file_journal(journals)) return 2;
            auto hold = hold_transfer_part(key);
            if (!hold) return 3;
            hold->note(facts);
            pause();
            return 0;
        };
    };
    ASSERT_TRUE(start_part_file_journal(journals));
    {
        testing::PausedChild writing(holder("8388608 1600000000 /home/me/m.bin"));
        ASSERT_TRUE(writing.paused());
        EXPECT_FALSE(hold_transfer_part(key));
        EXPECT_TRUE(hold_transfer_part("sftp://u@host:22/srv/.other.vornik-part"));
        writing.kill();
    }
    auto after_kill = hold_transfer_part(key);
    ASSERT_TRUE(after_kill);
    EXPECT_EQ(after_kill->left(), "8388608 1600000000 /home/me/m.bin");
    // In this run too, a second hold waits for the first to let go.
    EXPECT_FALSE(hold_transfer_part(key));
    after_kill->finish();
    auto fresh = hold_transfer_part(key);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->left(), "");
}

}  // namespace
}  // namespace quill::platform
