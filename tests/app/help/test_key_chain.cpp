// The keyboard page's tables against the chain of key handlers the window
// runs: every key of every row is pressed into the running program in the
// place its table is for, and the handler that acts on it must be the one
// the table names, doing what the row says. A key that another handler
// takes first (a list, a box, a panel) fails here with who took it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "app/files/files_keys.hpp"
#include "app/frames_until.hpp"
#include "app/help/keyboard_tables.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

struct Acted {
    std::string handler;
    std::string does;
};

class KeyChain : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", (tmp_.path() / "appdata").c_str(), 1);
        root_ = (tmp_.path() / "scan").string();
        write(fs::path(root_) / "docs" / "a.txt", 3000);
        write(fs::path(root_) / "docs" / "b.txt", 2000);
        write(fs::path(root_) / "render" / "f1.exr", 40000);
        write(fs::path(root_) / "big.iso", 90000);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->icons.lookup = nullptr;
        app_->files.network_listing_started = true;
        h_.set_app(app_.get());
        // Every handler reports what it acts on and leaves it unacted on:
        // no file opens, no terminal starts, no question comes up.
        gui::set_key_acted_hook([this](std::string_view handler, const std::any& answer) {
            acted_.push_back(Acted{std::string(handler), answer_sentence(handler, answer, pressed_).value_or("?")});
            return true;
        });
    }
    void TearDown() override {
        gui::set_key_acted_hook(nullptr);
        app_.reset();
    }
    void scan() {
        app_->switch_workspace(Workspace::Analysis);
        ScanProgress progress;
        auto live = std::make_shared<LiveNode>(root_);
        auto tree = std::make_shared<const ScanNode>(scan_folder(root_, ScanOptions{}, progress, live));
        install_analysis(*app_, Analysis{.root_path = root_, .tree = tree, .ext_stats = extension_stats(*tree)});
        h_.frames(2);
    }
    void select(const std::string& rel) {
        app_->analysis.view.selection = *tree_path_of(*app_, root_ + "/" + rel);
        h_.frames(1);
    }
    // A folder with items shown in the focused pane, its first item focused.
    void show_folder_with_items() {
        app_->files.go_to(Location::folder(root_ + "/docs"));
        const Tab& tab = app_->files.tab();
        ASSERT_TRUE(testing::frames_until([&] { h_.frame(); },
                                          [&] { return tab.reader && tab.reader->done && tab.order.size() == 2; },
                                          std::chrono::seconds(10)));
        app_->files.tab().selection = {"a.txt"};
        app_->files.tab().focused_name = "a.txt";
        h_.frames(1);
    }
    // Presses each key of each row of `heading`'s table where the program
    // now stands; `context` names the place in failures.
    void press_rows(const std::string& heading, const std::string& context,
                    const std::vector<std::string>& skip = {}) {
        int rows = 0;
        for (const KeyRow& row : keyboard_rows()) {
            if (row.heading != heading) continue;
            ++rows;
            for (const gui::KeyPress& key : row.keys) {
                const std::string name = gui::shortcut_text(key.key, key.mods);
                if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
                acted_.clear();
                pressed_ = key;
                h_.key(key.key, key.mods);
                h_.frames(2);
                std::string got;
                for (const Acted& a : acted_) got += (got.empty() ? "" : "; ") + a.handler + ": " + a.does;
                const bool reached = acted_.size() == 1 && acted_[0].handler == heading && acted_[0].does == row.does;
                EXPECT_TRUE(reached) << context << ": " << name << " should reach " << heading << ": " << row.does
                                     << "; it reached " << (got.empty() ? "no handler that reports" : got);
                // Nor does the press move the keyboard into a text box, which
                // would take the next keys from the table's handler.
                h_.frames(1);
                ImGui::SetCurrentContext(h_.context());
                EXPECT_FALSE(ImGui::GetIO().WantTextInput) << context << ": after " << name << " a text box has the keyboard";
            }
        }
        EXPECT_GT(rows, 0) << "no table \"" << heading << "\"";
    }
    testing::TempFolder tmp_;
    std::string root_;
    std::unique_ptr<App> app_;
    gui::Harness h_;
    std::vector<Acted> acted_;
    gui::KeyPress pressed_;
};

TEST_F(KeyChain, EverywhereInEachWorkspace) {
    for (Workspace w : {Workspace::Files, Workspace::Remote, Workspace::Analysis}) {
        if (w == Workspace::Remote) {
            app_->files.switch_desk(Workspace::Remote);
            app_->files.workspace = Workspace::Remote;
        } else {
            app_->switch_workspace(w);
        }
        h_.frames(2);
        press_rows("Everywhere", "workspace " + std::to_string(static_cast<int>(w)));
    }
}

TEST_F(KeyChain, StorageAnalysisOnAFileAndOnAFolderWithTheKeyboardOnTheMap) {
    scan();
    app_->browser.has_keys = false;
    for (const char* item : {"docs/a.txt", "docs"}) {
        select(item);
        press_rows("Storage Analysis", std::string("the map, ") + item + " selected");
    }
}

TEST_F(KeyChain, TheFolderListTakesTheStorageAnalysisKeysFirstThenItsOwn) {
    scan();
    app_->browser.has_keys = true;
    for (const char* item : {"docs/a.txt", "docs"}) {
        select(item);
        ASSERT_TRUE(app_->browser.has_keys);
        // Enter on a folder is the list's own row; on a file, the item's.
        const bool folder = std::string_view(item) == "docs";
        const std::vector<std::string> enter{"Enter"}, none;
        press_rows("Storage Analysis", std::string("the folder list, ") + item + " selected", folder ? enter : none);
        press_rows("The folder list", std::string("the folder list, ") + item + " selected", folder ? none : enter);
    }
}

TEST_F(KeyChain, FilesAndRemoteWithAPaneOnAFolderWithItems) {
    app_->switch_workspace(Workspace::Files);
    show_folder_with_items();
    press_rows("Files and Remote", "Files");
    app_->files.switch_desk(Workspace::Remote);
    app_->files.workspace = Workspace::Remote;
    h_.frames(1);
    while (app_->files.panes.size() > 1) {
        toggle_split(app_->files);
        h_.frames(1);
    }
    show_folder_with_items();
    press_rows("Files and Remote", "Remote with one pane");
}

TEST_F(KeyChain, RemoteWithTwoPanes) {
    app_->files.switch_desk(Workspace::Remote);
    app_->files.workspace = Workspace::Remote;
    h_.frames(1);
    if (app_->files.panes.size() < 2) toggle_split(app_->files);
    h_.frames(1);
    ASSERT_EQ(app_->files.panes.size(), 2u);
    show_folder_with_items();
    press_rows("Remote", "Remote with two panes");
}

}  // namespace
}  // namespace quill
