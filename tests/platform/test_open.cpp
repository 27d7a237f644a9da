// Handing items to the desktop, for real: xdg-open with a fixture
// application that records its arguments, the file manager over a private
// D-Bus session bus with a stand-in service, a terminal from $TERMINAL;
// and the rename check, the rename inside a folder and the SHA-256 of a file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/file_ops.hpp"
#include "platform/mounts.hpp"
#include "platform/open.hpp"
#include "support/channel_wait.hpp"
#include "support/main_support.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing::wait_until;
using testing_support::ScopedEnv;

// The file's text once it reads `want`, or what it holds when the time is up.
std::string text_once(const fs::path& p, const std::string& want, std::chrono::milliseconds most = 10s) {
    std::string text;
    // The text is captured by reference, so the last reading survives a timeout and the caller's
    // comparison can show what was there instead. The file may not exist until the started program
    // writes to it, which counts as empty text.
    wait_until([&] {
        text = fs::exists(p) ? file_text(p) : std::string();
        return text == want;
    }, most);
    return text;
}

void put_script(const fs::path& p, const std::string& body) {
    // The interpreter line is what lets the file be started directly as a program, together with
    // the execute permission set below.
    put_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
}

// A desktop of its own: one application, the default for text files and
// folders, that writes each argument it gets on a line of its own.
struct Desktop : ::testing::Test {
    // Has to stay the first member: the ones below build their values from its path. Members are
    // destroyed in reverse order, so the folder also outlasts the environment settings that point
    // into it.
    TempFolder temp;
    fs::path log = temp.path() / "opened.log";
    // The test's own folder comes before /usr/share, so its entries are found first, while the
    // system's MIME data stays available.
    ScopedEnv data_dirs{"XDG_DATA_DIRS", (temp.path() / "share").string() + ":/usr/share"};
    ScopedEnv data_home{"XDG_DATA_HOME", (temp.path() / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.path() / "config").string()};
    // With no desktop named here or in DESKTOP_SESSION, xdg-open isn't led to a particular
    // desktop's own opener and goes by the MIME defaults set up below.
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
    ScopedEnv session{"DESKTOP_SESSION", std::nullopt};
    // The generic path of xdg-open looks for desktop applications only when a display is named.
    // The recorder is a shell script, so nothing has to answer there.
    ScopedEnv display{"DISPLAY", ":97"};
    ScopedEnv browser{"BROWSER", std::nullopt};
    void SetUp() override {
        const fs::path recorder = temp.path() / "bin/recorder";
        // The quoted "$@" keeps each argument whole, so the number of lines in the log tells how
        // many arguments arrived.
        put_script(recorder, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\n");
        // %f stands for one file path. The type inode/directory makes the recorder open folders as
        // well, which the file manager test relies on.
        put_file(temp.path() / "share/applications/recorder.desktop",
                 "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                     " %f\nMimeType=text/plain;inode/directory;\n");
        put_file(temp.path() / "config/mimeapps.list",
                 "[Default Applications]\ntext/plain=recorder.desktop\ninode/directory=recorder.desktop\n");
    }
};

TEST_F(Desktop, XdgOpenGetsThePathAsOneArgument) {
    // The blank, the letter outside ASCII and the percent sign could each be split or changed on
    // the way through the desktop entry.
    const fs::path item = temp.path() / "docs/a b ü%.txt";
    put_file(item, "text");
    ASSERT_TRUE(open_with_default_app(item.string())) << "xdg-open";
    // One line with the full path means one argument; a path split at its blank would give two
    // lines.
    EXPECT_EQ(text_once(log, item.string() + "\n"), item.string() + "\n");
    auto missing = open_with_default_app((temp.path() / "not there; rm -rf x").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Couldn't open " + (temp.path() / "not there; rm -rf x").string() + ".");
    // A server address isn't a local path, and it gets a message of its own.
    EXPECT_EQ(open_with_default_app("sftp://me@host/x").error().message, kServerNotOpenable);
}

TEST_F(Desktop, TheFileManagerIsAskedOverDBusElseTheFolderOpens) {
    // A private session bus with the stand-in file manager on it.
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    // With --fork the daemon goes to the background once it has printed, so the pipe can be closed
    // while the bus keeps running.
    ASSERT_TRUE(daemon);
    char address[512] = {0}, pid_text[64] = {0};
    ASSERT_TRUE(std::fgets(address, sizeof address, daemon));
    ASSERT_TRUE(std::fgets(pid_text, sizeof pid_text, daemon));
    ::pclose(daemon);
    std::string bus_address(address);
    // fgets keeps the line break, which would otherwise become part of the address.
    bus_address.erase(bus_address.find_last_not_of("\n") + 1);
    const pid_t daemon_pid = std::atoi(pid_text);
    // Set before the fork below, so that the service inherits the address and joins the same bus
    // as the test.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", bus_address};
    const fs::path calls = temp.path() / "calls.log";
    const std::string service = std::string(QUILL_SOURCE_DIR) + "/tests/platform/file_manager_service.py";
    const pid_t service_pid = ::fork();
    if (service_pid == 0) {
        // The system's interpreter, which has the D-Bus bindings.
        ::execl("/usr/bin/python3", "python3", service.c_str(), calls.c_str(), nullptr);
        ::_exit(127);
    }
    // A call made before the service is on the bus would find nobody there, so the test waits for
    // the .ready file first.
    ASSERT_TRUE(wait_until([&] { return fs::exists(calls.string() + ".ready"); }, 10s));

    const fs::path item = temp.path() / "shown file.txt";
    put_file(item, "x");
    ASSERT_TRUE(show_in_file_manager(item.string()));
    EXPECT_TRUE(show_properties_dialog(item.string()));
    // The order follows the two calls above: the items are shown first, then their properties.
    const std::string both = "ShowItems " + file_uri(item.string()) + "\nShowItemProperties " + file_uri(item.string()) + "\n";
    EXPECT_EQ(text_once(calls, both), both);
    // The expected log is built with file_uri too, so it couldn't reveal a wrong escape; this
    // checks the escaped blank by itself.
    EXPECT_NE(file_uri(item.string()).find("shown%20file.txt"), std::string::npos);

    // Nobody answers under that name: the folder the item lies in opens.
    set_file_manager_bus(FileManagerBus{"org.example.NoFileManager", "/org/example/None", 1000});
    // The properties dialog has no substitute and reports false, while showing the item falls back
    // to opening its folder, which ends up in the recorder's log.
    EXPECT_FALSE(show_properties_dialog(item.string()));
    ASSERT_TRUE(show_in_file_manager(item.string()));
    EXPECT_EQ(text_once(log, temp.path().string() + "\n"), temp.path().string() + "\n");
    // The bus setting outlives this test, so the default is put back for those that run after it.
    set_file_manager_bus(FileManagerBus{});
    ::kill(service_pid, SIGTERM);
    ::waitpid(service_pid, nullptr, 0);
    ::kill(daemon_pid, SIGTERM);
}

TEST_F(Desktop, ATerminalStartsInTheItemsFolder) {
    const fs::path term = temp.path() / "bin/term";
    const fs::path where = temp.path() / "where.log";
    put_script(term, "pwd > '" + where.string() + "'\n");
    ScopedEnv terminal{"TERMINAL", term.string()};
    put_file(temp.path() / "folder/item.txt", "x");
    // The item is a file, so the terminal has to start in the folder that holds it.
    ASSERT_TRUE(open_terminal_here((temp.path() / "folder/item.txt").string()));
    EXPECT_EQ(text_once(where, (temp.path() / "folder").string() + "\n"), (temp.path() / "folder").string() + "\n");
    // Although the program would run detached, a failure to start it still comes back to the
    // caller with the system's reason.
    auto none = spawn_detached(PreparedProcess{"quill-no-such-program", {}, std::nullopt});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Couldn't start quill-no-such-program: No such file or directory");
}

TEST(CheckNewName, RefusalsAndRenames) {
    TempFolder temp;
    put_file(temp.path() / "report.txt", "r");
    put_file(temp.path() / "taken", "t");
    const std::string item = (temp.path() / "report.txt").string();
    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"  ", "Type a name."},
        {"..", "Type a name."},
        {"a/b", "A name can't contain /"},
        {" taken ", "There's already something called taken here."},
    };
    // Names are trimmed before they are checked: two blanks count as no name, and " taken "
    // collides with taken, which the message quotes without its blanks.
    for (const auto& c : refused) {
        auto r = check_new_name(item, c.name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message, c.error);
    }
    EXPECT_EQ(check_new_name("/", "x").error().message, "Can't rename a drive.");
    auto renamed = check_new_name(item, "  Report.TXT ");
    ASSERT_TRUE(renamed) << renamed.error().message;
    EXPECT_EQ(*renamed, (temp.path() / "Report.TXT").string());
    // The old content under the new name shows that the check also carried out the rename.
    EXPECT_EQ(file_text(*renamed), "r");
    EXPECT_EQ(file_text(temp.path() / "taken"), "t");
}

TEST(RenameInFolder, TakesNamesByteForByteAndNeverReplaces) {
    TempFolder temp;
    put_file(temp.path() / ".hidden", "h");
    put_file(temp.path() / "taken", "t");
    const std::string folder = temp.str();
    // A name already in use is an ordinary answer, false, and not an error; the file that has it
    // keeps its content.
    EXPECT_EQ(rename_in_folder(folder, ".hidden", "taken"), Result<bool>(false));
    EXPECT_EQ(file_text(temp.path() / "taken"), "t");
    EXPECT_EQ(rename_in_folder(folder, ".hidden", "../out").error().message, "A name can't contain /");
    EXPECT_EQ(rename_in_folder(folder, "gone", "x").error().message, "Couldn't rename: No such file or directory");
    // Nothing is trimmed: the name is the one given.
    EXPECT_EQ(rename_in_folder(folder, ".hidden", " a \xff"), Result<bool>(true));
    // The leading blank and the byte 0xff, which isn't valid UTF-8, both survive in the name on
    // disk.
    EXPECT_EQ(file_text(temp.path() / " a \xff"), "h");
    EXPECT_FALSE(fs::exists(temp.path() / ".hidden"));
    // The refused name ../out would have landed beside the temporary folder.
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "out"));
}

TEST(Sha256File, DigestsRegularFilesOnlyAndStops) {
    TempFolder temp;
    std::atomic<std::uint64_t> counter{0};
    std::atomic<bool> stop{false};
    put_file(temp.path() / "empty", "");
    put_file(temp.path() / "abc", "abc");
    EXPECT_EQ(sha256_file((temp.path() / "empty").string(), counter, stop).value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The counter takes the bytes read: none for the empty file, then 3 for abc.
    EXPECT_EQ(counter.load(), 0u);
    EXPECT_EQ(sha256_file((temp.path() / "abc").string(), counter, stop).value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(counter.load(), 3u);
    // A FIFO with no writer would block a plain read: it is refused at once.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    auto fifo = sha256_file((temp.path() / "fifo").string(), counter, stop);
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.error().message.find("isn't a regular file"), std::string::npos);
    // The flag is set before the call, and even a three-byte file then gives the cancelled error
    // instead of a digest.
    stop = true;
    EXPECT_EQ(sha256_file((temp.path() / "abc").string(), counter, stop).error().message, "cancelled");
    // The first byte keeps its leading zero, and 0xab, negative where char is signed, still gives
    // just two digits.
    EXPECT_EQ(hex_lower("\x01\xab"), "01ab");
}

}  // namespace
}  // namespace quill::platform
