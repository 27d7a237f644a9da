// Open and the SSH terminal on items that aren't plain local files, through
// the Files commands, for real: the test desktop whose default application
// for text records what it was given, a terminal stand-in that records its
// arguments, and a real sshd on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "app/files/files_commands.hpp"
#include "fsys/archive_writer.hpp"
#include "fsys/remote/edit.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "support/desktop_entries.hpp"
#include "support/main_support.hpp"
#include "support/memory_keychain.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;
using testing::TempFolder;
using testing_support::ScopedEnv;

void put_script(const fs::path& p, const std::string& body) {
    write_text(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
}

// The lines a stand-in program wrote, once it has written them (it writes
// the file whole under another name and renames it), each argument a line.
std::vector<std::string> recorded_lines(const fs::path& log) {
    for (int i = 0; i < 2000 && !fs::exists(log); ++i) std::this_thread::sleep_for(5ms);
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(log);
    return lines;
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What a command printed on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
    return out;
}

class OpenOutside : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/sbin/sshd")) {
            if (std::getenv("CI")) FAIL() << "needs openssh-server";
            GTEST_SKIP() << "needs openssh-server";
        }
        fs::remove(desktop.record);
        d.emplace();
        ASSERT_EQ(d->started, 0);
        testing::sign_in_with_server_key(*d, profile.path(), appdata.path());
        set_keychain_store(std::make_shared<testing::MemoryKeychain>());
        install_sftp_connector();
        base = d->server().root_text() + d->home().string();
        app_ = App::create(AppStart{});
        app_->files.network_listing_started = true;
        app_->files.go_to(Location::folder(work.str()));
    }
    void TearDown() override { set_connector(RemoteKind::Sftp, nullptr); }
    void run(FilesCode code, std::string item) {
        run_files_command(*app_, FilesCommand{code, 0, std::nullopt, 0}, {std::move(item)});
    }
    std::string status() const { return app_->ops.status ? app_->ops.status->text : ""; }
    // Errors the action job sent back, as the next frame would show them.
    std::string job_errors() {
        std::string all;
        if (!app_->ops.desktop_errors) return all;
        auto& errors = *app_->ops.desktop_errors;
        for (;;) {
            if (auto e = errors.try_recv()) all += *e;
            else if (errors.disconnected()) break;
            else std::this_thread::sleep_for(5ms);
        }
        app_->ops.desktop_errors.reset();
        return all;
    }

    // The process's desktop: its default program for text records its
    // arguments in desktop.record.
    testing::DesktopFixture& desktop = testing::desktop_fixture();
    ScopedEnv session{"DESKTOP_SESSION", std::nullopt};
    ScopedEnv display{"DISPLAY", ":97"};
    ScopedEnv browser{"BROWSER", std::nullopt};
    TempFolder temp;
    fs::path log = temp.path() / "terminal.log";
    TempFolder profile{"quill-profile"};
    TempFolder appdata{"quill-appdata"};
    TempFolder work;
    std::optional<testing::Sshd> d;
    std::string base;
    std::unique_ptr<App> app_;
};

TEST_F(OpenOutside, AServerFileOpensItsLocalCopyInTheTypesAppAndASaveReachesTheServer) {
    write_text(d->home() / "notes.txt", "first draft");
    run(FilesCode::Open, base + "/notes.txt");
    EXPECT_EQ(status(), "");
    const auto lines = recorded_lines(desktop.record);
    EXPECT_EQ(job_errors(), "");
    ASSERT_EQ(lines.size(), 1u);
    const std::string copy = lines[0];
    EXPECT_EQ(copy.rfind("/", 0), 0u) << copy;  // a local path, not the address
    EXPECT_EQ(fs::path(copy).filename(), "notes.txt");
    EXPECT_EQ(read_text(copy), "first draft");

    // The app saves; the sender's rounds (once a second in the program)
    // send it back once the save has held still.
    write_text(copy, "second draft, longer");
    for (int round = 0; round < 5 && read_text(d->home() / "notes.txt") != "second draft, longer"; ++round)
        send_back_saved_edits();
    EXPECT_EQ(read_text(d->home() / "notes.txt"), "second draft, longer");
    forget_edit(base + "/notes.txt");
}

TEST_F(OpenOutside, AnArchiveMemberOpensAFreshCopyInTheTypesApp) {
    const std::string zip = work.str() + "/docs.zip";
    testing::write_archive(zip, testing::Format::Zip, {testing::file("inner/read me.txt", "from the zip")});
    run(FilesCode::Open, zip + "/inner/read me.txt");
    EXPECT_EQ(status(), "");
    const auto lines = recorded_lines(desktop.record);
    EXPECT_EQ(job_errors(), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/vornik-open-"), std::string::npos) << lines[0];
    EXPECT_EQ(fs::path(lines[0]).filename(), "read me.txt");
    EXPECT_EQ(read_text(lines[0]), "from the zip");
}

// The terminal stand-in records its arguments; the ssh command it was given,
// run without a terminal against the same sshd, lands in the folder.
TEST_F(OpenOutside, TheSshTerminalRunsSshToTheServerInTheItemsFolder) {
    const fs::path term = temp.path() / "bin/term";
    put_script(term, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() + ".tmp'\nmv '" +
                         log.string() + ".tmp' '" + log.string() + "'\n");
    ScopedEnv terminal{"TERMINAL", term.string()};
    write_text(d->home() / "it's here/file.txt", "x");
    run(FilesCode::OpenSshTerminal, base + "/it's here/file.txt");
    EXPECT_EQ(status(), "Opening an SSH terminal on root@127.0.0.1\u2026");
    EXPECT_FALSE(app_->ops.status->error);
    const auto args = recorded_lines(log);
    EXPECT_EQ(job_errors(), "");
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "-e");
    EXPECT_EQ(fs::path(args[1]).filename(), "ssh");
    const std::vector<std::string> expected_tail{"-t", "-p", std::to_string(d->port), "--", "root@127.0.0.1"};
    ASSERT_EQ(args.size(), 2 + expected_tail.size() + 1);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end() - 1), expected_tail);

    // The recorded command with the test's sign-in (key, no questions) put
    // before its own options.
    std::string command = shell_quoted(args[1]) +
                          " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o "
                          "LogLevel=ERROR -i " +
                          shell_quoted((d->srv() / "user_key").string());
    for (std::size_t i = 2; i < args.size(); ++i) command += " " + shell_quoted(args[i]);
    command += " <<'EOF' 2>/dev/null\npwd\nEOF\n";
    EXPECT_EQ(output_of(command), (d->home() / "it's here").string() + "\n");
}

TEST_F(OpenOutside, TheSshTerminalSaysWhyWhenNoTerminalOrNoSshStarts) {
    ScopedEnv terminal{"TERMINAL", std::nullopt};
    const fs::path bin = temp.path() / "only-ssh";
    put_script(bin / "ssh", "exit 0\n");
    {
        ScopedEnv path{"PATH", bin.string()};
        run(FilesCode::OpenSshTerminal, base);
        EXPECT_EQ(job_errors(), "Couldn't start ssh: No such file or directory");
    }
    {
        ScopedEnv path{"PATH", (temp.path() / "empty").string()};
        run(FilesCode::OpenSshTerminal, base);
        EXPECT_EQ(job_errors(), "The SSH client (ssh) isn't installed. Install the openssh-client package.");
    }
    run(FilesCode::OpenSshTerminal, "ftp://127.0.0.1/pub");
    EXPECT_EQ(status(), "An SSH terminal opens on a folder on an SFTP server.");
}

}  // namespace
}  // namespace quill
