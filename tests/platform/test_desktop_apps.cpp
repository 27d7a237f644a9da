// The applications for items' types over fixture desktop entries: two
// entries for plain text and a mimeapps.list default, a third entry whose
// program is missing, and a recorder that writes its arguments, so a start
// shows exactly which argument list the program got.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/desktop_apps.hpp"
#include "support/desktop_entries.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::DesktopFixture;
DesktopFixture& fixture() { return testing::desktop_fixture(); }

std::vector<std::string> ids(const std::vector<DesktopApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps)
        if (a.id.starts_with("quill-")) out.push_back(a.id);
    return out;
}

TEST(DesktopApps, TheDefaultComesFirstAndStartsWithThePathAsOneArgument) {
    DesktopFixture& f = fixture();
    const fs::path item = f.temp.path() / "it's $HOME \"x\".txt";
    testing::write_text(item, "hello");
    auto apps = apps_for_items({item.string()}, false);
    ASSERT_TRUE(apps) << apps.error().message;
    ASSERT_FALSE(apps->empty());
    EXPECT_EQ(apps->front().id, "quill-chosen.desktop");
    EXPECT_EQ(apps->front().name, "Chosen Editor");
    EXPECT_EQ(ids(*apps), (std::vector<std::string>{"quill-chosen.desktop", "quill-first.desktop"}));  // broken left out
    ASSERT_TRUE(launch_app(apps->front().id, {item.string()}));
    for (int i = 0; i < 500 && !fs::exists(f.record); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(testing::read_text(f.record), item.string() + "\n");
}

TEST(DesktopApps, ShiftAddsTheParentTypesEntries) {
    DesktopFixture& f = fixture();
    const fs::path item = f.temp.path() / "main.c";
    testing::write_text(item, "int main(void) { return 0; }\n");
    EXPECT_EQ(item_type(item.string()), "text/x-csrc");
    auto plain = apps_for_items({item.string()}, false);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(ids(*plain).empty());
    auto extended = apps_for_items({item.string()}, true);
    ASSERT_TRUE(extended);
    EXPECT_FALSE(ids(*extended).empty());
}

TEST(DesktopApps, AVanishedItemOrAMissingEntryGivesItsSentence) {
    DesktopFixture& f = fixture();
    const std::string gone = (f.temp.path() / "gone.txt").string();
    auto apps = apps_for_items({gone}, false);
    ASSERT_FALSE(apps);
    EXPECT_EQ(apps.error().message, "Couldn't show the menu (" + gone + ": No such file or directory).");
    auto started = launch_app("quill-broken.desktop", {gone});
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message.starts_with("That command didn't work: "));
}

// An entry with Terminal=true runs in the desktop's terminal: $TERMINAL (here
// the recorder) gets "-e" and the entry's command with the item; with no
// terminal to start, the sentence says what is missing.
TEST(DesktopApps, ATerminalEntryRunsInTheDesktopsTerminal) {
    DesktopFixture& f = fixture();
    const fs::path item = f.temp.path() / "notes $x.txt";
    testing::write_text(item, "hello");
    const fs::path recorder = f.temp.path() / "recorder";
    fs::remove(f.record);
    ::setenv("TERMINAL", recorder.c_str(), 1);
    auto started = launch_app("quill-console.desktop", {item.string()});
    ASSERT_TRUE(started) << started.error().message;
    for (int i = 0; i < 500 && !fs::exists(f.record); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(testing::read_text(f.record), "-e\n" + recorder.string() + "\n--in-terminal\n" + item.string() + "\n");
    // No terminal: neither $TERMINAL nor x-terminal-emulator on the PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path empty = f.temp.path() / "no-programs";
    fs::create_directories(empty);
    ::setenv("TERMINAL", (empty / "no-such-terminal").c_str(), 1);
    ::setenv("PATH", empty.c_str(), 1);
    auto none = launch_app("quill-console.desktop", {item.string()});
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("TERMINAL");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              "That command didn't work: Console Tool runs in a terminal, and no terminal could be started (set "
              "TERMINAL, or install one that provides x-terminal-emulator).");
}

}  // namespace
}  // namespace quill::platform
