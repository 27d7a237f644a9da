// The copies previews read out of archives: kept in the program's own cache
// folder, private to the user, one folder per run, and the folders of runs
// that have ended (killed ones too, as the process ends with _Exit) removed
// at the next start, while those of runs still going stay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/app.hpp"
#include "fsys/archive_writer.hpp"
#include "fsys/outside.hpp"
#include "gui/harness.hpp"
#include "platform/run_folders.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

class PreviewCopies : public ::testing::Test {
protected:
    testing::TempFolder cache_{"quill-preview-cache"};
    ScopedEnv cache_home_{"XDG_CACHE_HOME", cache_.str()};
    fs::path previews() const { return cache_.path() / "quillaton/previews"; }
};

TEST_F(PreviewCopies, AnArchiveMemberIsCopiedIntoThisRunsPrivateCacheFolder) {
    testing::TempFolder work{"quill-preview-work"};
    const fs::path archive = work.path() / "shots.zip";
    testing::write_archive(archive, testing::Format::Zip, {testing::file("inner/a.txt", "hello")});
    gui::Harness harness;
    auto app = App::create(AppStart{});
    ASSERT_TRUE(app->preview.cache.sources.temp_open_path);
    auto opened = app->preview.cache.sources.temp_open_path(archive.string(), "inner/a.txt");
    ASSERT_TRUE(opened) << opened.error();
    const auto& [folder, file] = *opened;
    // In a run's folder under the cache's "previews", nothing in /tmp.
    const fs::path run = fs::path(folder).parent_path();
    EXPECT_EQ(run.parent_path(), previews()) << folder;
    EXPECT_TRUE(run.filename().string().starts_with("run-")) << folder;
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    for (const fs::path& p : {previews(), run}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        EXPECT_EQ(st.st_uid, ::geteuid()) << p;
    }
}

TEST_F(PreviewCopies, AStartRemovesTheFoldersOfEndedRunsOnly) {
    auto ours = preview_copies_folder();
    ASSERT_TRUE(ours) << ours.error().message;
    std::ofstream(*ours + "/kept.png") << "x";
    // A run that ended (its process is gone, as a kill leaves it).
    const pid_t ended = ::fork();
    if (ended == 0) {
        auto made = platform::start_run_folder(previews().string());
        if (made) std::ofstream(*made + "/left.png") << "x";
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    ASSERT_EQ(status, 0);
    // A run still going in another process: it waits for the pipe to close.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t going = ::fork();
    if (going == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        auto made = platform::start_run_folder(previews().string());
        const char ready = made ? 'y' : 'n';
        (void)!::write(from_child[1], &ready, 1);
        char c;
        (void)!::read(to_child[0], &c, 1);
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    char ready = 0;
    ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    // An entry that isn't a run's folder stays too.
    fs::create_directories(previews() / "other");
    ASSERT_EQ(names_in(previews()).size(), 4u);

    sweep_preview_copies();
    const std::set<std::string> after = names_in(previews());
    EXPECT_EQ(after.size(), 3u);
    EXPECT_TRUE(after.contains(fs::path(*ours).filename().string()));
    EXPECT_TRUE(after.contains("other"));
    EXPECT_TRUE(fs::exists(*ours + "/kept.png"));
    ::close(to_child[1]);
    ASSERT_EQ(::waitpid(going, &status, 0), going);
    ::close(from_child[0]);
    // Once that run has ended too, the next start removes its folder.
    sweep_preview_copies();
    EXPECT_EQ(names_in(previews()), (std::set<std::string>{fs::path(*ours).filename().string(), "other"}));
}

}  // namespace
}  // namespace quill
