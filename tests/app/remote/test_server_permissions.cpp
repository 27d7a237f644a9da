// The permission boxes of Properties for files on FTP servers that have no
// MLST or MLSD: vsftpd (tests/servers/vsftpd.sh) gives the bits on each
// file's LIST line, and the scripted FTP server (tests/servers/ftp_fake.py)
// lists a file on a DOS-style line that gives none. The application runs
// headless and draws the window; what it drew is read from its draw log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "app/remote/remote_state.hpp"
#include "app/remote/server_windows.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/ftp/ftp_servers.hpp"
#include "fsys/ftp/wire.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "gui/draw_log.hpp"
#include "gui/harness.hpp"
#include "support/server_process.hpp"
#include "support/skip_or_fail.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FtpPermissionBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        install_ftp_connectors();
        app_->switch_workspace(Workspace::Files);
        harness_.set_app(app_.get());
        // The application installs its question handler in its first frame;
        // the test answers in its place (yes to a plain FTP connection).
        harness_.frame();
        set_prompt_handler(std::make_shared<PromptHandler>([](const RemoteQuestion& q) {
            if (std::holds_alternative<RemoteQuestion::Unencrypted>(q.value)) return RemoteAnswer{RemoteAnswer::Yes{false}};
            return RemoteAnswer::cancel();
        }));
    }
    void TearDown() override {
        if (!opened_.empty()) disconnect_server(opened_);
        set_prompt_handler(nullptr);
        trust_test_authority_for_ftp("");
    }
    // Opens Properties of the item and draws the window until its facts came.
    const RemotePropsState& properties_of(const std::string& path) {
        opened_ = path;
        open_remote_properties(*app_, path);
        EXPECT_TRUE(testing::frames_until([&] { harness_.frame(); },
                                          [&] {
                                              const auto& props = app_->remote.props;
                                              return props && (props->meta || props->error);
                                          },
                                          20s));
        harness_.frame();
        return *app_->remote.props;
    }
    const gui::DrawnControl* drawn(std::string_view text) const {
        return harness_.draw_log().find(gui::DrawSource::Properties, text);
    }
    // "Owner Read" … "Others Run" that the window drew ticked, and whether each took input.
    std::vector<std::string> ticked() const {
        std::vector<std::string> out;
        for (const gui::DrawnControl& c : harness_.draw_log().from(gui::DrawSource::Properties))
            if (c.selected) out.push_back(c.text);
        return out;
    }
    bool any_box_enabled() const {
        for (const gui::DrawnControl& c : harness_.draw_log().from(gui::DrawSource::Properties))
            if (!c.button && c.text != kPermissionsUntold && c.enabled) return true;
        return false;
    }

    std::string opened_;
    gui::Harness harness_;
    std::unique_ptr<App> app_ = App::create(AppStart{});
};

TEST_F(FtpPermissionBoxes, VsftpdsListLineGivesTheBitsAndTheBoxesShowThem) {
    if (::geteuid() != 0) QUILL_SKIP_OR_FAIL() << "vsftpd needs root (it changes root)";
    testing::TempFolder dir{"quill-ftp-vsftpd"};
    const int started = testing::run_and_wait({std::string(QUILL_SOURCE_DIR) + "/tests/servers/vsftpd.sh", dir.str(), "ca"});
    struct Stop {
        fs::path pid;
        ~Stop() { testing::ServerProcess::stop_pid_file(pid); }
    } stop{dir.path() / "pid"};
    if (started == 77) QUILL_SKIP_OR_FAIL() << "vsftpd is neither installed nor unpacked by scripts/deps.sh";
    ASSERT_EQ(started, 0) << "vsftpd didn't start";
    trust_test_authority_for_ftp((dir.path() / "tls/ca.pem").string());
    const fs::path file = dir.path() / "root/pub/take.exr";
    std::ofstream(file) << "frame";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string port = testing::read_text(dir.path() / "port");
    const RemotePropsState& props =
        properties_of(fmt::format("ftps://127.0.0.1:{}/pub/take.exr", port.substr(0, port.find_first_of("\n"))));
    ASSERT_TRUE(props.meta) << props.error.value_or("");
    EXPECT_EQ(props.meta->permissions, std::optional<std::uint32_t>(0640));
    EXPECT_EQ(props.bits, 0640u);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"Owner Read", "Owner Write", "Group Read"}));
    EXPECT_TRUE(any_box_enabled());
    const gui::DrawnControl* apply = drawn("Apply");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->enabled);  // nothing changed yet
    EXPECT_FALSE(drawn(kPermissionsUntold));
}

TEST_F(FtpPermissionBoxes, WhereNoListingGivesBitsTheBoxesAndApplyAreOffAndTheWindowSaysSo) {
    // The DOS-style line comes first, so it is the one the file is known by.
    testing::FakeFtp server(R"({"mlsd": "500 Unknown command", "unix_lines": ["12-27-24  09:00AM  5 dos.txt"]})");
    std::ofstream(server.root() / "dos.txt") << "plain";
    const RemotePropsState& props = properties_of(fmt::format("ftp://127.0.0.1:{}/dos.txt", server.port()));
    ASSERT_TRUE(props.meta) << props.error.value_or("");
    EXPECT_FALSE(props.meta->permissions);
    EXPECT_EQ(ticked(), std::vector<std::string>{});
    EXPECT_FALSE(any_box_enabled());
    ASSERT_TRUE(drawn("Owner Read"));  // drawn, but taking no input
    const gui::DrawnControl* apply = drawn("Apply");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->enabled);
    EXPECT_FALSE(permission_apply_enabled(props));
    EXPECT_TRUE(drawn(kPermissionsUntold));
}

}  // namespace
}  // namespace quill
