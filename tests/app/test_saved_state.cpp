// The saved records through the App and a real store in a temporary data
// folder: what is changed comes back after a restart, each key is written
// on its own, and a damaged record loses nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.hpp"
#include "gui/harness.hpp"
#include "saved/custom.hpp"
#include "saved/files.hpp"
#include "settings/store.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;

// The text the program writes for a record.
template <class T>
std::string written(const T& value) {
    return to_record_text(value).value();
}

Settings light() {
    Settings s;
    s.theme = Theme::Light;
    return s;
}

class SavedState : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", data_.str().c_str(), 1);
        for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
        store_ = std::make_unique<SettingsStore>(SettingsStore::open(folder()));
    }

    std::string folder() const { return data_.str() + "/store-folder"; }

    // A start as the window makes it, with the store read from the disk.
    App& start() {
        store_ = std::make_unique<SettingsStore>(SettingsStore::open(folder()));
        AppStart s;
        s.store = store_.get();
        app_ = App::create(s);
        app_->admin.prompt_pending = false;
        h_.set_app(app_.get());
        h_.frames(2);
        return *app_;
    }

    // Texts written straight into the store file.
    void store_texts(const std::vector<std::pair<std::string, std::string>>& texts) {
        SettingsStore s = SettingsStore::open(folder());
        for (const auto& [key, text] : texts) ASSERT_TRUE(s.set(key, text));
        ASSERT_TRUE(s.flush());
    }

    std::string text_of(const std::string& key) const { return store_->get(key).value_or("(absent)"); }

    testing::TempFolder data_{"quill-saved-state"};
    std::unique_ptr<SettingsStore> store_;
    gui::Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(SavedState, RemoteAndAPresetComeBackAfterARestart) {
    App& app = start();
    app.save_now();
    const std::string settings = text_of("settings");
    const std::string custom = text_of("custom_filter");

    h_.key(gui::Key::Num2, gui::kCtrl);
    h_.frame();
    ASSERT_EQ(app.workspace(), Workspace::Remote);
    app.analysis.custom.prefs.presets.push_back(Preset{"EXR", "*.exr"});
    app.save_now();  // the save at closing
    EXPECT_EQ(text_of("settings"), settings);
    EXPECT_NE(text_of("custom_filter"), custom);

    App& again = start();
    EXPECT_EQ(again.workspace(), Workspace::Remote);
    EXPECT_EQ(again.analysis.custom.prefs.presets, (std::vector<Preset>{Preset{"EXR", "*.exr"}}));
    EXPECT_FALSE(again.shell.notice);
    EXPECT_TRUE(store_->kept_aside().empty());

    // Only the workspace changes: "settings" and "custom_filter" stay
    // byte for byte, in the store and in its file.
    const std::string settings_now = text_of("settings");
    const std::string custom_now = text_of("custom_filter");
    const std::string files_now = text_of("files");
    again.switch_workspace(Workspace::Files);
    again.save_now();
    EXPECT_EQ(text_of("settings"), settings_now);
    EXPECT_EQ(text_of("custom_filter"), custom_now);
    EXPECT_NE(text_of("files"), files_now);
    SettingsStore on_disk = SettingsStore::open(folder());
    EXPECT_EQ(on_disk.get("settings"), settings_now);
    EXPECT_EQ(on_disk.get("custom_filter"), custom_now);
    EXPECT_EQ(load_files_prefs(on_disk, "files")->workspace, Workspace::Files);
}

TEST_F(SavedState, AWholeRecordIsHandedBackEvenWhereNothingUsesItYet) {
    FilesPrefs p;
    p.workspace = Workspace::Remote;
    p.tabs = {Location::computer(), Location::folder("/home/ana/\xFFWork")};
    p.favourites = {FavGroup{"Work", {Fav{"Shots", "/srv/shots"}}, true}};
    p.sites = {SavedSite{}};
    p.sites[0].url = "sftp://ana@box/";
    p.folder_looks = {{"/home/ana/Photos", FolderLook{FView::Gallery, FSort::Modified, true, FGroup::None}}};
    p.remote_desk.transfers = TransferPrefs{5, 250.0f};
    // The Remote desk shown at start, as it saves itself again.
    p.remote_desk.first = PaneSave{{Location::folder("sftp://ana@box/srv")}, 0, FSort::Name, false, FView::Details};
    p.remote_desk.second = PaneSave{{Location::computer(), Location::folder("/srv/out")}, 1, FSort::Name, false,
                                    FView::Details};
    p.remote_desk.two = true;
    p.remote_desk.split = Split::Vertical;
    p.remote_desk.last_split = Split::Vertical;
    p.remote_desk.split_ratio = 0.4f;
    p.remote_desk.preview_width = 300.0f;
    p.player.lut = "/home/ana/grade.cube";
    // The look every folder starts with; a record without one gets the
    // first pane's look at start, and then saves it.
    p.base_look = FolderLook{FView::Details, FSort::Name, false, FGroup::None};
    {
        SettingsStore s = SettingsStore::open(folder());
        ASSERT_TRUE(save_files_prefs(s, "files", p));
        ASSERT_TRUE(s.flush());
    }
    App& app = start();
    EXPECT_EQ(app.files.to_prefs(), p);
    app.save_now();
    SettingsStore on_disk = SettingsStore::open(folder());
    EXPECT_EQ(load_files_prefs(on_disk, "files"), p);
    // Once the transfer queue has been used, the Remote desk saves its At
    // once and panel height.
    app.transfers.prefs = TransferPrefs{2, 120.0f};
    app.save_now();
    FilesPrefs with_queue = p;
    with_queue.remote_desk.transfers = TransferPrefs{2, 120.0f};
    SettingsStore again = SettingsStore::open(folder());
    EXPECT_EQ(load_files_prefs(again, "files"), with_queue);
}

TEST_F(SavedState, ADamagedFilesRecordLosesOnlyTheBadSiteAndTheWindowSaysOnceWhereItIs) {
    const std::string damaged =
        R"((workspace:Remote,favourites:[(name:"Work",items:[(path:"/srv/a")])],)"
        R"(sites:[(name:"one"),(name:"new kind",url:Some("x")),(name:"three")],view:Mosaic))";
    const std::string custom = written(CustomPrefs{{}, {Preset{"EXR", "*.exr"}}, false, false, FilterMode::Only});
    const std::string settings = written(light());
    store_texts({{"settings", settings}, {"custom_filter", custom}, {"files", damaged}});
    App& app = start();
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    FilesPrefs read = app.files.to_prefs();
    ASSERT_EQ(read.favourites.size(), 1u);
    ASSERT_EQ(read.sites.size(), 2u);
    EXPECT_EQ(read.sites[1].name, "three");
    EXPECT_EQ(read.view, FView::Details);
    EXPECT_EQ(app.settings.theme, Theme::Light);
    EXPECT_EQ(app.analysis.custom.prefs.presets.size(), 1u);
    EXPECT_FALSE(app.shell.notice);

    app.save_now();
    ASSERT_EQ(store_->kept_aside().size(), 1u);
    const std::string kept = store_->kept_aside()[0].second;
    EXPECT_EQ(read_file(kept), damaged);
    ASSERT_TRUE(app.shell.notice);
    EXPECT_NE(app.shell.notice->find("the file manager's saved places"), std::string::npos) << *app.shell.notice;
    EXPECT_NE(app.shell.notice->find("kept as " + kept), std::string::npos) << *app.shell.notice;
    // The notice stands under the toolbar until it is dismissed.
    h_.frame();
    EXPECT_NE(ImGui::FindWindowByName("##panel-notice"), nullptr);
    EXPECT_EQ(text_of("custom_filter"), custom);
    EXPECT_EQ(text_of("settings"), settings);

    app.shell.notice.reset();
    app.save_now();
    EXPECT_FALSE(app.shell.notice);
    App& again = start();
    EXPECT_FALSE(again.shell.notice);
    EXPECT_EQ(again.files.to_prefs(), read);
}

TEST_F(SavedState, BadInputStartsTheProgramWithTheOtherKeysUntouched) {
    const std::vector<std::pair<std::string, std::string>> bad{
        {"truncated", R"((workspace:Remote,sites:[(name:"one",url:"sftp://a/)"},
        {"binary", std::string("\x89PNG\r\n\x1A\n\x00\x00\xFF\xD8", 12)},
        {"huge", "(recent:[" + std::string(4u << 20, '[')},
        {"nested 10,000 deep", std::string(10'000, '(')},
    };
    // A record as a fresh start on the Remote workspace saves it (with the
    // Remote desk it showed), so saving it again changes nothing.
    FilesPrefs fresh = FilesPanes(FilesPrefs{}).to_prefs();
    fresh.workspace = Workspace::Remote;
    const FilesPrefs remote = FilesState(fresh).to_prefs();
    const std::string files_text = written(remote);
    const std::string custom_text = written(CustomPrefs{{"*.exr"}, {}, false, false, FilterMode::Highlight});
    const std::string settings = written(light());
    for (const std::string key : {"files", "custom_filter"}) {
        for (const auto& [label, text] : bad) {
            SCOPED_TRACE(key + ": " + label);
            fs::remove_all(folder());
            store_texts({{"settings", settings},
                         {"files", key == "files" ? text : files_text},
                         {"custom_filter", key == "custom_filter" ? text : custom_text}});
            App& app = start();
            EXPECT_EQ(app.settings.theme, Theme::Light);
            if (key == "files") {
                // The record of a fresh start: one tab at the home folder.
                EXPECT_EQ(app.files.to_prefs(), FilesPanes(FilesPrefs{}).to_prefs());
                EXPECT_EQ(app.analysis.custom.prefs.recent, (std::vector<std::string>{"*.exr"}));
            } else {
                EXPECT_EQ(app.workspace(), Workspace::Remote);
                EXPECT_EQ(app.analysis.custom.prefs, CustomPrefs{});
            }
            app.save_now();
            EXPECT_EQ(text_of("settings"), settings);
            EXPECT_EQ(text_of(key == "files" ? "custom_filter" : "files"),
                      key == "files" ? custom_text : files_text);
            ASSERT_EQ(store_->kept_aside().size(), 1u);
            EXPECT_TRUE(read_file(store_->kept_aside()[0].second) == text);
            ASSERT_TRUE(app.shell.notice);
        }
    }
}

}  // namespace
}  // namespace quill
