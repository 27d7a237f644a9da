// Running as administrator: the choice file, the relaunch's argument list
// and the two windows that ask and report.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/app.hpp"
#include "app/settings/settings_window.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "platform/admin.hpp"
#include "settings/store.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

TEST(AdminRelaunch, PassesOneElevatedAndEveryOtherArgumentAsItIs) {
    std::vector<std::string> own{"/usr/bin/quillaton", "--elevated", "/data/my folder", "--elevated",
                                 "$(touch x)", "--compare", "a b.snap"};
    auto args = platform::relaunch_arguments(own);
    EXPECT_EQ(args, (std::vector<std::string>{"/data/my folder", "$(touch x)", "--compare", "a b.snap", "--elevated"}));

    auto argv = platform::pkexec_argv("/opt/q/quillaton", own, {{"DISPLAY", ":1"}, {"APPDATA", "/home/u/.config"}});
    EXPECT_EQ(argv, (std::vector<std::string>{"pkexec", "env", "DISPLAY=:1", "APPDATA=/home/u/.config",
                                              "/opt/q/quillaton", "/data/my folder", "$(touch x)", "--compare",
                                              "a b.snap", "--elevated"}));
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--elevated"), 1);
}

TEST(AdminRelaunch, AdministratorIsEffectiveUserZero) {
    EXPECT_EQ(platform::is_administrator(), ::geteuid() == 0);
}

// The relaunch against stand-ins of pkexec on the PATH: missing, refusing,
// and one that starts the program (here: only its start-up report).
class FakePkexec : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-pkexec-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void script(const std::string& body) {
        std::string path = dir_ + "/pkexec";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string dir_, old_path_;
};

TEST_F(FakePkexec, MissingRefusedAndStarted) {
    auto missing = platform::relaunch_elevated();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "pkexec isn't installed, so Quillaton can't ask to run as administrator.");

    script("exit 126\n");
    auto refused = platform::relaunch_elevated();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The request to run as administrator was refused.");

    script("exit 1\n");
    EXPECT_FALSE(platform::relaunch_elevated());

    // Started: the elevated copy reports through the socket it was given.
    if (!fs::exists("/usr/bin/python3")) QUILL_SKIP_OR_FAIL() << "python3 is needed for the stand-in";
    script("printf '%s\\n' \"$@\" > " + dir_ + "/args\n"
           "for a in \"$@\"; do case \"$a\" in QUILLATON_ELEVATED_READY=*) sock=${a#*=};; esac; done\n"
           "exec /usr/bin/python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])' "
           "\"$sock\"\n");
    auto started = platform::relaunch_elevated();
    ASSERT_TRUE(started) << started.error().message;
    std::ifstream in(dir_ + "/args");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args.front(), "env");
    EXPECT_EQ(args.back(), "--elevated");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--elevated"), 1);
    EXPECT_NE(std::find(args.begin(), args.end(), fs::read_symlink("/proc/self/exe").string()), args.end());
}

class AdminFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-admin-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void put(const std::string& text) { std::ofstream(dir_ + "/admin-mode", std::ios::binary) << text; }
    std::string dir_;
};

TEST_F(AdminFile, ReadsOnlyTheExactWordsAndWritesThemBare) {
    EXPECT_EQ(read_admin_mode(dir_), AdminMode::Ask);  // no file
    const std::pair<const char*, AdminMode> cases[] = {
        {"  always\r\n", AdminMode::Always}, {"never", AdminMode::Never}, {"Always", AdminMode::Ask},
        {"", AdminMode::Ask}, {"ask", AdminMode::Ask}, {"\xFF", AdminMode::Ask}};
    for (auto [text, mode] : cases) {
        put(text);
        EXPECT_EQ(read_admin_mode(dir_), mode) << text;
    }
    for (auto [mode, word] : {std::pair{AdminMode::Never, "never"}, std::pair{AdminMode::Always, "always"},
                              std::pair{AdminMode::Ask, "ask"}}) {
        write_admin_mode(dir_, mode);
        std::ifstream in(dir_ + "/admin-mode", std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, word);
        EXPECT_EQ(read_admin_mode(dir_), mode);
    }
}

// The windows, driven through the harness with a relaunch that the test decides.
class AdminWindows : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-adminwin-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("APPDATA", dir_.c_str(), 1);
        store_ = SettingsStore::open(dir_ + "/data");
        AppStart s;
        s.store = &store_;
        app_ = App::create(s);
        app_->admin.prompt_pending = true;
        app_->admin.actions.write_mode = [this](AdminMode m) { written.push_back(m); };
        app_->admin.actions.relaunch = [this]() -> Result<void> {
            ++relaunches;
            if (relaunch_works) return {};
            return fail("The request to run as administrator was refused.");
        };
        h_.set_app(app_.get());
        h_.frames(3);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Clicks the n-th button of the bottom row of a window.
    void click_button(const char* window, const std::vector<std::string>& labels, std::size_t n) {
        ImGui::SetCurrentContext(h_.context());
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        const ImGuiStyle& st = ImGui::GetStyle();
        ImFont* f = gui::fonts().regular;
        float x = w->Pos.x + st.WindowPadding.x, bw = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            std::string t = gui::label(labels[i]);
            bw = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, t.c_str()).x + 2 * st.FramePadding.x;
            if (i < n) x += bw + st.ItemSpacing.x;
        }
        float y = w->Pos.y + w->Size.y - st.WindowPadding.y - (f->FontSize + 2 * st.FramePadding.y) / 2;
        h_.click(x + bw / 2, y);
        h_.frame();
    }
    bool shown(const char* window) {
        ImGui::SetCurrentContext(h_.context());
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w && w->Active;
    }

    const std::vector<std::string> question_buttons{"\U0001F6E1 Yes, always", "Just this once", "No, don't ask again"};
    std::string dir_;
    SettingsStore store_;
    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::vector<AdminMode> written;
    int relaunches = 0;
    bool relaunch_works = false;
};

TEST_F(AdminWindows, JustThisOnceThatFailsShowsTheNoteAndNotTheQuestionAgain) {
    ASSERT_TRUE(shown(kAdminQuestionTitle));
    click_button(kAdminQuestionTitle, question_buttons, 1);
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(app_->admin.prompt_pending);
    h_.frame();
    EXPECT_TRUE(shown(kAdminNoteTitle));
    EXPECT_FALSE(h_.close_requested);
    click_button(kAdminNoteTitle, {"OK"}, 0);
    h_.frames(2);
    EXPECT_FALSE(app_->admin.failure_open);
    EXPECT_FALSE(shown(kAdminNoteTitle));
    EXPECT_FALSE(shown(kAdminQuestionTitle));
}

TEST_F(AdminWindows, NoDontAskAgainStoresNeverWithoutRelaunch) {
    click_button(kAdminQuestionTitle, question_buttons, 2);
    EXPECT_EQ(written, std::vector<AdminMode>{AdminMode::Never});
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(app_->settings.admin, AdminMode::Never);
    EXPECT_EQ(app_->settings_window.working.admin, AdminMode::Never);
    h_.frame();
    EXPECT_FALSE(shown(kAdminQuestionTitle));
}

TEST_F(AdminWindows, YesAlwaysSavesFirstThenHandsOverAndClosesWithoutASecondSave) {
    relaunch_works = true;
    app_->switch_workspace(Workspace::Remote);
    click_button(kAdminQuestionTitle, question_buttons, 0);
    EXPECT_EQ(written, std::vector<AdminMode>{AdminMode::Always});
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(h_.close_requested);
    EXPECT_FALSE(app_->final_save_wanted());
    // The state of the moment was on disk before the relaunch.
    SettingsStore on_disk = SettingsStore::open(dir_ + "/data");
    auto files = load_files_prefs(on_disk, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->workspace, Workspace::Remote);
}

TEST_F(AdminWindows, ApplyingAChangedChoiceInSettingsDropsTheQuestion) {
    app_->settings_window.open = true;
    app_->settings_window.working = app_->settings;
    app_->settings_window.working.admin = AdminMode::Always;
    // Find the window's Apply button among the controls it draws.
    h_.frames(3);
    const gui::DrawnControl* apply = h_.draw_log().find(gui::DrawSource::Settings, "Apply");
    ASSERT_TRUE(apply);
    Rect r = apply->rect;
    h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    h_.frame();
    EXPECT_EQ(written, std::vector<AdminMode>{AdminMode::Always});
    EXPECT_FALSE(app_->admin.prompt_pending);
    EXPECT_EQ(app_->settings.admin, AdminMode::Always);
    h_.frame();
    EXPECT_FALSE(shown(kAdminQuestionTitle));
}

TEST_F(AdminWindows, RestartRequestOfTheSettingsWindowRelaunches) {
    app_->admin.prompt_pending = false;
    app_->settings_window.restart_as_admin_request = true;
    h_.frame();
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(app_->settings_window.restart_as_admin_request);
    EXPECT_TRUE(app_->admin.failure_open);
    ASSERT_TRUE(app_->admin.failure);
    EXPECT_EQ(*app_->admin.failure, "The request to run as administrator was refused.");
}

}  // namespace
}  // namespace quill
