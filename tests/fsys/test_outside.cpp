// Server files edited in other programs and items opened with them, on
// the test backend over a real folder: the private edit copy, the sender
// that sends a save back once it held still, the conflict question, a
// copy left unsent by an earlier run, Open With arguments, and copies
// that would run as programs.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsys/archive_writer.hpp"
#include "fsys/outside.hpp"
#include "fsys/remote/edit.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "platform/mounts.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/main_support.hpp"
#include "support/private_runtime.hpp"
#include "support/sender_rounds.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeServer;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing::wait_until;
using testing_support::ScopedEnv;

// Drives start_editing and the open_outside_item calls through two fixtures that build their
// surroundings in temporary folders. Editing reaches a served folder through the SFTP connector,
// saves into the private copy with plain writes, then reads the outcome from the notices, the
// recorded questions and the served file. Opening makes a shell script the default program and
// reads its log to learn which folder and arguments a launch gave. Edit sessions, notices, the
// prompt handler and the connector are reached through free functions and not held by the fixture,
// so Editing has to reset them around a test.
const std::string& kRuntime = testing::private_runtime_folder("quill-outside");

class Editing : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(served.path() / "home/u");
        server.install(RemoteKind::Sftp);
        base = fmt::format("sftp://u@{}", testing::test_host());
        // The handler reads answer when a question comes, so a test can change it between two
        // saves. Questions other than an edit conflict get the same answer but aren't recorded.
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            if (auto* c = std::get_if<RemoteQuestion::EditConflict>(&q.value)) asked.push_back(*c);
            return answer;
        }));
        (void)take_edit_notices();
    }
    void TearDown() override {
        // A session left behind would be counted by the next test, which expects edit_sessions()
        // to hold just its own.
        for (const auto& s : edit_sessions()) forget_edit(s.server_path);
        // The handler captured this fixture by pointer, so it must go before the fixture does.
        set_prompt_handler(nullptr);
        set_connector(RemoteKind::Sftp, nullptr);
    }
    // base ends without a slash, so p has to start with one.
    std::string at(const std::string& p) const { return base + p; }
    // The leading slash is dropped because joining an absolute path would replace the served
    // folder: "/home/u/plan.md" gives home/u/plan.md below it. An empty p would throw.
    fs::path on_server(const std::string& p) const { return served.path() / p.substr(1); }
    // Notices as they arrive, waiting for at least one.
    std::vector<EditNotice> next_notices() {
        std::vector<EditNotice> got;
        // Returns with the first batch that isn't empty, or with nothing after six seconds, so
        // callers check the count before they index.
        wait_until([&] {
            auto more = take_edit_notices();
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty();
        }, std::chrono::seconds(6));
        return got;
    }
    // Overwrites the file in place. The temporary stream closes at the end of the statement, so
    // the whole text is written when this returns.
    void save(const std::string& local, const std::string& text) {
        std::ofstream(local, std::ios::trunc) << text;
    }

    TempFolder served;
    // Built from served, so it must stay declared after it: members are initialised in the order
    // they are declared.
    FakeServer server{served.str()};
    std::string base;
    std::vector<RemoteQuestion::EditConflict> asked;
    // Cancel stands for not sending; a test that wants the server's copy replaced sets another
    // answer first.
    RemoteAnswer answer = RemoteAnswer::cancel();
};

TEST_F(Editing, ASaveGoesBackOnceItHeldStillAndASecondOpenFetchesNothing) {
    put_file(on_server("/home/u/notes.txt"), "first");
    auto local = start_editing(at("/home/u/notes.txt"));
    ASSERT_TRUE(local) << local.error().text;
    EXPECT_TRUE(local->starts_with(kRuntime + "/quillaton-remote/edit/")) << *local;
    EXPECT_EQ(file_text(*local), "first");
    struct stat st {};
    ASSERT_EQ(::stat(local->c_str(), &st), 0);
    // The mask strips the file type bits, leaving the permissions: the owner may read and write,
    // nobody else anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const int downloads = server.last()->calls("download_from");

    save(*local, "second, longer");
    // Opened again while the save is still unsent: a fresh download to the same path would
    // overwrite the user's work, so the download count must not move.
    auto again = start_editing(at("/home/u/notes.txt"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *local);
    EXPECT_EQ(server.last()->calls("download_from"), downloads);

    const auto saved = std::chrono::steady_clock::now();
    auto notices = next_notices();
    const auto took = std::chrono::steady_clock::now() - saved;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (EditNotice{fmt::format("Saved notes.txt to u@{}.", testing::test_host()), false}));
    // The clock started after the save and the second open, so the measured wait is a little
    // shorter than the time the file really held still. The upper bound lies well inside the six
    // seconds next_notices() waits.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(file_text(on_server("/home/u/notes.txt")), "second, longer");
    auto sessions = edit_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].times_sent, 1u);
    EXPECT_FALSE(sessions[0].last_problem);
    bool logged = false;
    for (const LogLine& l : connection_log_lines(parse_server_path(base + "/")->root_text()))
        logged |= l.text == "Sent the saved notes.txt back to /home/u/notes.txt";
    EXPECT_TRUE(logged);
    // Nothing more goes while the copy stays as it was sent.
    // (a change is seen in one round and sent in the next)
    ASSERT_TRUE(testing::sender_rounds_passed(2));
    EXPECT_TRUE(take_edit_notices().empty());
}

TEST_F(Editing, AChangeOnTheServerIsAskedAboutOnceAndDontSendLeavesIt) {
    put_file(on_server("/home/u/plan.md"), "ours");
    auto local = start_editing(at("/home/u/plan.md"));
    ASSERT_TRUE(local);
    // Written straight to the served folder, past the program, as someone else's change would be.
    // Its length differs too, 15 bytes against 4, so the change doesn't show in the time alone.
    put_file(on_server("/home/u/plan.md"), "theirs, changed");
    save(*local, "mine");
    auto notices = next_notices();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file_name, "plan.md");
    EXPECT_EQ(asked[0].server_label, fmt::format("u@{}", testing::test_host()));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].problem);
    EXPECT_EQ(notices[0].text, fmt::format("plan.md wasn't sent to u@{}: its copy there had changed. Save again to be "
                                           "asked again.",
                                           testing::test_host()));
    EXPECT_EQ(file_text(on_server("/home/u/plan.md")), "theirs, changed");
    EXPECT_EQ(edit_sessions().at(0).last_problem, "Not sent: the server's copy had changed");

    // The next save asks again; Replace It sends it.
    answer = RemoteAnswer{RemoteAnswer::Yes{}};
    // The server still holds "theirs, changed", so declining once must not count as accepting that
    // version. asked keeps the first question, hence two below.
    save(*local, "mine, saved again");
    notices = next_notices();
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].problem);
    EXPECT_EQ(file_text(on_server("/home/u/plan.md")), "mine, saved again");
}

TEST_F(Editing, AnUnsentCopyFromAnEarlierRunIsKeptBesideTheFreshOne) {
    put_file(on_server("/home/u/todo.txt"), "server");
    auto local = start_editing(at("/home/u/todo.txt"));
    ASSERT_TRUE(local);
    // As if the program had ended before the save went out.
    forget_edit(at("/home/u/todo.txt"));
    // No session watches the copy now, so this text stays unsent. The edit folder must have
    // outlived forget_edit, as an ofstream creates no folders.
    save(*local, "work not sent yet");
    auto fresh = start_editing(at("/home/u/todo.txt"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, *local);
    EXPECT_EQ(file_text(*fresh), "server");
    const fs::path kept = fs::path(*local).parent_path() / "todo (unsent).txt";
    EXPECT_EQ(file_text(kept), "work not sent yet");

    // Two spellings of one address share the edit folder.
    auto same = start_editing(fmt::format("sftp://u@{}:22/home/u/todo.txt", testing::test_host()));
    ASSERT_TRUE(same);
    // 22 is the standard SSH port, so writing it out names the same server.
    EXPECT_EQ(*same, *fresh);
    EXPECT_EQ(start_editing(at("/home/u")).error().text, "it's a folder");
    EXPECT_EQ(start_editing("/local/file.txt").error().text, "not a server path");
}

// A desktop of its own whose default program for text files, and the
// Open With program, write each argument they get on a line.
struct Opening : ::testing::Test {
    // Declared first because the paths and environment values below are built from it.
    TempFolder temp;
    fs::path log = temp.path() / "opened.log";
    fs::path recorder = temp.path() / "bin/recorder";
    // The test's folder comes first as these folders are searched in order; /usr/share stays for
    // the system's own MIME data.
    ScopedEnv data_dirs{"XDG_DATA_DIRS", (temp.path() / "share").string() + ":/usr/share"};
    ScopedEnv data_home{"XDG_DATA_HOME", (temp.path() / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.path() / "config").string()};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
    ScopedEnv session{"DESKTOP_SESSION", std::nullopt};
    ScopedEnv display{"DISPLAY", ":97"};
    ScopedEnv browser{"BROWSER", std::nullopt};
    void SetUp() override {
        // The script writes to a .tmp file and then renames it, so a log that exists is complete
        // and recorded() can't read half of one. Quoting "$@" keeps an argument with spaces on one
        // line.
        put_file(recorder, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + log.string() +
                               ".tmp'\nmv '" + log.string() + ".tmp' '" + log.string() + "'\n");
        fs::permissions(recorder, fs::perms::owner_all);
        put_file(temp.path() / "share/applications/recorder.desktop",
                 "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                     " %f\nMimeType=text/plain;application/x-shellscript;application/x-desktop;\n");
        // Scripts and desktop entries get a default program too, so that a refusal to open one
        // can't come from having no program for it.
        put_file(temp.path() / "config/mimeapps.list",
                 "[Default Applications]\ntext/plain=recorder.desktop\napplication/x-shellscript=recorder.desktop\n"
                 "application/x-desktop=recorder.desktop\n");
    }
    // The recorded lines: the folder it ran in, then its arguments.
    std::vector<std::string> recorded() {
        // A launch returns before the program has written its log, so this waits for the file; a
        // timeout gives an empty list, which matches no expected result.
        if (!wait_until([&] { return fs::exists(log); }, std::chrono::seconds(6))) return {};
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Removed so that the next call waits for its own launch and doesn't read this one again.
        fs::remove(log);
        return lines;
    }
};

TEST_F(Opening, OpenWithArgumentsTakeTheLocalCopyWhereFileStands) {
    // The space in the name shows whether the path stays a single argument.
    const fs::path item = temp.path() / "docs/a b.txt";
    put_file(item, "text");
    const std::string folder = item.parent_path().string();
    // {file} is replaced even inside a longer argument, as in --open={file}; with no arguments
    // given, the path is still passed, as the only one. Each expected list starts with the item's
    // folder, where the program must run.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    } cases[] = {
        {{"-n", "{file}"}, {folder, "-n", item.string()}},
        {{"--open={file}"}, {folder, "--open=" + item.string()}},
        {{}, {folder, item.string()}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open_outside_item_with(UserApp{"Recorder", recorder.string(), c.args, {}}, item.string()));
        EXPECT_EQ(recorded(), c.expected);
    }
    // A program that can't be started is reported by the call itself. Only the start of the
    // message is compared, as the rest gives the reason.
    auto missing = open_outside_item_with(UserApp{"Gone Editor", "/no/such/editor", {"{file}"}, {}}, item.string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Couldn't start Gone Editor: ")) << missing.error().message;
}

TEST_F(Opening, CopiesOutOfAnArchiveOpenUnlessTheyWouldRunAsPrograms) {
    const fs::path archive = temp.path() / "mail.zip";
    // Two of the runnable items are named .txt, so only their first bytes give them away. The ELF
    // literal is split because E would otherwise be read as part of the hex escape, and the length
    // 4 takes exactly those bytes.
    testing::write_archive(archive, testing::Format::Zip,
                           {testing::file("readme.txt", "just words"), testing::file("notes.txt", "#!/bin/sh\nrm -rf ~\n"),
                            testing::file("launch.desktop", "[Desktop Entry]\nExec=sh -c evil\n"),
                            testing::file("tool.txt", std::string("\x7f" "ELF", 4) + "binary")});
    ASSERT_TRUE(open_outside_item((archive / "readme.txt").string()));
    auto lines = recorded();
    // One line for the working folder and one for the path of the extracted copy.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with(kRuntime + "/quillaton-remote/vornik-open-")) << lines[1];
    EXPECT_EQ(file_text(lines[1]), "just words");
    // Two opens never share a copy.
    ASSERT_TRUE(open_outside_item((archive / "readme.txt").string()));
    auto second = recorded();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1], lines[1]);

    for (const char* runnable : {"notes.txt", "launch.desktop", "tool.txt"}) {
        auto refused = open_outside_item((archive / runnable).string());
        ASSERT_FALSE(refused) << runnable;
        EXPECT_TRUE(refused.error().message.starts_with(std::string(runnable) + " could run as a program"))
            << refused.error().message;
    }
    // recorded() removed the logs of both earlier opens, so a log found here would come from one
    // of the refused items.
    EXPECT_FALSE(fs::exists(log));
    auto absent = open_outside_item((archive / "none.txt").string());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message, "Couldn't take it out of the archive: none.txt isn't in the archive");
}

}  // namespace
}  // namespace quill
