// The path box of a Files pane: its suggestion rows (folders of the typed
// folder, favourites, recent places, ">" commands, "@" favourites), Tab
// completion, and the box itself through the headless harness on a real
// folder.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <imgui_internal.h>

#include <atomic>
#include <future>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/browser/dock.hpp"
#include "app/files/pane_bar.hpp"
#include "app/browser/path_box.hpp"
#include "app/browser/address_list.hpp"
#include "app/frames_until.hpp"
#include "app/path_bar_host.hpp"
#include "fsys/folder_reader.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "gui/harness.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

TypedPathLookups plain_lookups() {
    TypedPathLookups l;
    l.env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "PROJ") return std::string("/data/proj");
        return std::nullopt;
    };
    l.home = "/home/me";
    l.list_names = [](const std::string&) { return std::vector<std::string>{}; };
    return l;
}

FolderEntry dir(std::string name) {
    FolderEntry e;
    e.hidden = name.starts_with('.');
    e.name = std::move(name);
    e.is_dir = true;
    return e;
}

FolderEntry file(std::string name) {
    FolderEntry e;
    e.name = std::move(name);
    return e;
}

std::vector<std::string> labels(const std::vector<PathSuggestion>& rows) {
    std::vector<std::string> out;
    for (const PathSuggestion& r : rows) out.push_back(r.label);
    return out;
}

using Names = std::vector<std::string>;

TEST(PathBoxRows, FolderRowsAreTheTypedFoldersSubfoldersInNameOrder) {
    const EntryList entries = {dir("Users"), dir("users2"), dir("usr"), dir("Us10"), dir("Us9"), file("usage.txt"),
                               dir(".usual"), dir("bin"), dir("usr-local")};
    SuggestionSources sources;
    sources.entries = &entries;
    const struct {
        std::string typed;
        bool show_hidden;
        Names rows;
    } cases[] = {
        // Any case, natural order, folders only, hidden ones left out.
        {"/us", false, {"Us9", "Us10", "Users", "users2", "usr", "usr-local"}},
        // An exact match is no suggestion; other names beginning with it are.
        {"/usr", false, {"usr-local"}},
        {"/Users", false, {"users2"}},
        // A name beginning with "." lists hidden folders; showing hidden items does too.
        {"/.u", false, {".usual"}},
        {"/", false, {"bin", "Us9", "Us10", "Users", "users2", "usr", "usr-local"}},
        {"/", true, {".usual", "bin", "Us9", "Us10", "Users", "users2", "usr", "usr-local"}},
        {"/zz", false, {}},
        // Before any "/" there is no folder to list.
        {"us", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sources.show_hidden = c.show_hidden;
        EXPECT_EQ(labels(build_suggestions(c.typed, sources, plain_lookups())), c.rows);
    }
}

TEST(PathBoxRows, FolderRowsGoOneFolderDeeperAndStopAtForty) {
    EntryList entries;
    for (int i = 0; i < 55; ++i) entries.push_back(dir("d" + std::to_string(i)));
    SuggestionSources sources;
    sources.entries = &entries;
    const auto rows = build_suggestions("  ~/work//d", sources, plain_lookups());
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0].label, "d0");
    EXPECT_EQ(rows[1].label, "d1");
    EXPECT_EQ(rows[10].label, "d10");
    // The target keeps the text as typed ("~" not filled in) and ends in "/".
    EXPECT_EQ(rows[0].action.target, "~/work//d0/");
    EXPECT_TRUE(rows[0].detail.empty());
    EXPECT_EQ(suggestion_folder("  ~/work//d", plain_lookups()), "/home/me/work");
    EXPECT_EQ(suggestion_folder("/d", plain_lookups()), "/");
    EXPECT_FALSE(suggestion_folder(">new", plain_lookups()));
    EXPECT_FALSE(suggestion_folder("@/x", plain_lookups()));
}

TEST(PathBoxRows, PlaceRowsFollowTheFolderRowsOnceEach) {
    const EntryList entries = {dir("proj"), dir("projects")};
    SuggestionSources sources;
    sources.entries = &entries;
    sources.favourites = {{"Work", "/data/projects"}, {"", "/data/proj/"}, {"Other", "/elsewhere"}};
    sources.recent = {"/data/projects", "/data/proj-old", "/tmp"};
    const auto rows = build_suggestions("/data/proj", sources, plain_lookups());
    ASSERT_EQ(labels(rows), (Names{"projects", "/data/projects", "/data/proj/", "/data/proj-old"}));
    EXPECT_EQ(rows[1].detail, "Favourite");
    EXPECT_EQ(rows[2].detail, "Favourite");
    // A recent place equal to a favourite is listed once, as the favourite.
    EXPECT_EQ(rows[3].detail, "Recent");
    EXPECT_EQ(rows[3].action.target, "/data/proj-old");
    // Variables are filled in before folders and places are matched; a
    // folder row of a text without "/" of its own starts at the folder named.
    const auto vars = build_suggestions("%PROJ%", sources, plain_lookups());
    ASSERT_EQ(labels(vars), (Names{"projects", "/data/projects", "/data/proj/", "/data/proj-old"}));
    EXPECT_EQ(vars[0].action.target, "/data/projects/");
}

TEST(PathBoxRows, PlaceRowsStopAtSixtyInAll) {
    EntryList entries;
    for (int i = 0; i < 45; ++i) entries.push_back(dir("x" + std::to_string(i)));
    SuggestionSources sources;
    sources.entries = &entries;
    for (int i = 0; i < 30; ++i) sources.recent.push_back("/x/recent" + std::to_string(i));
    const auto rows = build_suggestions("/x", sources, plain_lookups());
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[39].label, "x39");
    EXPECT_EQ(rows[40].label, "/x/recent0");
}

TEST(PathBoxRows, CommandsAndFavouritesAfterTheirMarks) {
    SuggestionSources sources;
    sources.favourites = {{"Projects", "/data/work"}, {" ", "/srv/proj-archive"}, {"Music", "/home/me/Music"}};
    const auto all = build_suggestions(">", sources, plain_lookups());
    ASSERT_EQ(all.size(), ADDRESS_COMMANDS.size());
    EXPECT_EQ(all[0].label, "New Folder");
    EXPECT_EQ(all[0].detail, "Ctrl+Shift+N");
    EXPECT_EQ(all[0].action.command, 0);
    EXPECT_EQ(all[4].detail, "");
    const auto split = build_suggestions("> SPLIT ", sources, plain_lookups());
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].label, "Split View: one or two panes");
    EXPECT_EQ(split[0].action.command, 2);
    EXPECT_TRUE(build_suggestions(">zzz", sources, plain_lookups()).empty());

    EXPECT_EQ(labels(build_suggestions("@", sources, plain_lookups())),
              (Names{"★ Projects", "★ /srv/proj-archive", "★ Music"}));
    // The name or the folder's text.
    const auto proj = build_suggestions("@proj", sources, plain_lookups());
    ASSERT_EQ(labels(proj), (Names{"★ Projects", "★ /srv/proj-archive"}));
    EXPECT_EQ(proj[0].detail, "/data/work");
    EXPECT_EQ(proj[0].action.target, "/data/work");
    EXPECT_EQ(labels(build_suggestions("@ music", sources, plain_lookups())), (Names{"★ Music"}));
    EXPECT_TRUE(build_suggestions("", sources, plain_lookups()).empty());
    EXPECT_TRUE(build_suggestions("   ", sources, plain_lookups()).empty());
}

TEST(PathBoxCompletion, TabCompletesOneFolderOrTheCommonBeginning) {
    const struct {
        EntryList entries;
        std::string typed;
        std::optional<std::string> completed;
    } cases[] = {
        {{dir("music"), dir("Musik")}, "/home/me/mu", "/home/me/musi"},
        {{dir("music"), dir("Musik")}, "/home/me/musi", std::nullopt},  // nothing longer in common
        {{dir("Downloads"), dir("music")}, "/home/me/Dow", "/home/me/Downloads/"},
        // Spelled as in "docs", first in name order.
        {{dir("Documents"), dir("docs")}, "/home/me/D", "/home/me/doc"},
        {{dir("Documents"), dir("docs"), dir("Downloads")}, "/home/me/D", "/home/me/do"},
        {{dir("Documents"), dir("docs")}, "/home/me/x", std::nullopt},
        {{dir("Documents")}, "home", std::nullopt},
        // A name with characters of more than one byte counts characters.
        {{dir("Ärger"), dir("ärmel")}, "/home/me/ä", "/home/me/Är"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SuggestionSources sources;
        sources.entries = &c.entries;
        sources.recent = {"/home/me/dox"};
        const auto rows = build_suggestions(c.typed, sources, plain_lookups());
        EXPECT_EQ(complete_typed(c.typed, rows, std::nullopt, plain_lookups()), c.completed);
    }
    // A selected row gives its target, folder or place alike.
    const EntryList entries = {dir("Documents"), dir("docs"), dir("Downloads")};
    SuggestionSources sources;
    sources.entries = &entries;
    sources.recent = {"/home/me/dox"};
    const auto rows = build_suggestions("/home/me/do", sources, plain_lookups());
    ASSERT_EQ(labels(rows), (Names{"docs", "Documents", "Downloads", "/home/me/dox"}));
    EXPECT_EQ(complete_typed("/home/me/do", rows, 1, plain_lookups()), "/home/me/Documents/");
    EXPECT_EQ(complete_typed("/home/me/do", rows, 3, plain_lookups()), "/home/me/dox");
}

TEST(PathBoxRows, AnyTextGivesRowsAndNamesKeepTheirBytes) {
    const EntryList entries = {dir("caf\xff"), dir("tab\there"), dir("%NOPE%")};
    SuggestionSources sources;
    sources.entries = &entries;
    sources.favourites = {{"\xfe\x01", "/x\xff"}};
    const std::string texts[] = {"\xff", "/\xff\xfe", "%", "%%/", "~", "~/", "////", "@\xff", ">\x01", "/\r\n",
                                 std::string(100'000, 'a'), "/" + std::string(100'000, '/'), "\\\\srv"};
    for (const std::string& t : texts) {
        const auto rows = build_suggestions(t, sources, plain_lookups());
        (void)complete_typed(t, rows, std::nullopt, plain_lookups());
        (void)complete_typed(t, rows, 0, plain_lookups());
    }
    // A name that is not UTF-8 is suggested, and completed, with its own bytes.
    const auto rows = build_suggestions("/ca", sources, plain_lookups());
    ASSERT_EQ(labels(rows), (Names{"caf\xff"}));
    EXPECT_EQ(complete_typed("/ca", rows, std::nullopt, plain_lookups()), "/caf\xff/");
    EXPECT_EQ(labels(build_suggestions("/%", sources, plain_lookups())), (Names{"%NOPE%"}));
}

// The box in a pane bar over a real folder.
class PathBoxFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", (tmp_.path() / "appdata").c_str(), 1);
        for (const char* d : {"alpha", "Album", "beta", ".hidden", "alpha/inner"}) fs::create_directories(tmp_.path() / d);
        std::ofstream(tmp_.path() / "alps.txt") << "x";
        app_ = App::create(AppStart{});
        app_->files.go_to(Location::folder(tmp_.str()));
        host_.app = app_.get();
        h_.set_app(&host_);
        h_.frames(2);
    }
    void TearDown() override { app_.reset(); }
    // Starts typing and replaces the text with `text`.
    void type(const std::string& text) {
        begin_path_typing(*app_);
        h_.frames(1);
        h_.key(gui::Key::A, gui::kCtrl);
        h_.frames(1);
        h_.type(text);
        rows_arrive();
    }
    // Frames until the folder's reading is done and the rows are built.
    void rows_arrive() {
        for (int i = 0; i < 200; ++i) {
            h_.frames(1);
            if (!app_->path_box.reading()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        h_.frames(1);
    }
    std::vector<std::string> rows() const { return labels(app_->path_box.rows); }
    std::string root() const { return tmp_.str(); }

    testing::TempFolder tmp_;
    std::unique_ptr<App> app_;
    testing::BarHost host_;
    gui::Harness h_;
};

TEST_F(PathBoxFrames, TypedFolderListsItsSubfoldersAndTabCompletes) {
    type(root() + "/al");
    EXPECT_EQ(rows(), (Names{"Album", "alpha"}));
    h_.key(gui::Key::Tab);
    h_.frames(2);
    // "Album" and "alpha" share "Al" only: nothing more to complete.
    EXPECT_EQ(app_->files.typed_path, root() + "/al");
    h_.type("p");
    rows_arrive();
    EXPECT_EQ(rows(), (Names{"alpha"}));
    h_.key(gui::Key::Tab);
    h_.frames(2);
    EXPECT_EQ(app_->files.typed_path, root() + "/alpha/");
    // Typing goes on in the deeper folder, which is read in its turn.
    rows_arrive();
    EXPECT_EQ(rows(), (Names{"inner"}));
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place(), Location::folder(root() + "/alpha"));
}

TEST_F(PathBoxFrames, ArrowsWrapAndEnterOpensTheSelectedRow) {
    type(root() + "/");
    ASSERT_EQ(rows(), (Names{"Album", "alpha", "beta"}));
    h_.key(gui::Key::Up);  // nothing selected: the last row
    h_.frames(1);
    EXPECT_EQ(app_->path_box.selected, 2u);
    h_.key(gui::Key::Down);  // from the last to the first
    h_.frames(1);
    EXPECT_EQ(app_->path_box.selected, 0u);
    h_.frames(1);
    h_.key(gui::Key::Down);
    h_.frames(1);
    EXPECT_EQ(app_->path_box.selected, 1u);
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place().dir, root() + "/alpha");
}

TEST_F(PathBoxFrames, AClickedFolderRowKeepsTypingOneFolderDeeper) {
    type(root() + "/b");
    ASSERT_EQ(rows(), (Names{"beta"}));
    ASSERT_TRUE(app_->path_box.list_rect);
    const Rect r = *app_->path_box.list_rect;
    h_.click(r.min_x + 40, r.min_y + 11);
    h_.frames(3);
    EXPECT_EQ(app_->files.typed_path, root() + "/beta/");
    EXPECT_EQ(app_->files.tab().place(), Location::folder(root()));
    rows_arrive();
    EXPECT_TRUE(rows().empty());
    h_.key(gui::Key::Escape);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place(), Location::folder(root()));
}

TEST_F(PathBoxFrames, CommandsRunFromTheFirstRowAndNothingWithoutRows) {
    type(">zzz");
    EXPECT_TRUE(rows().empty());
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.pane().tabs.size(), 1u);
    type("> new t");
    ASSERT_EQ(app_->files.typed_path, "> new t");
    ASSERT_EQ(rows(), (Names{"New Tab"}));
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.pane().tabs.size(), 2u);
}

TEST_F(PathBoxFrames, EnterOnAnEmptyBoxEndsTypingAndGoesNowhere) {
    type("");
    h_.key(gui::Key::Backspace);
    h_.frames(1);
    ASSERT_EQ(app_->files.typed_path, "");
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place(), Location::folder(root()));
    EXPECT_FALSE(app_->ops.status && app_->ops.status->error);
}

TEST_F(PathBoxFrames, TheRootsFoldersAreSuggested) {
    if (!fs::is_directory("/usr")) QUILL_SKIP_OR_FAIL() << "this system has no /usr";
    type("/us");
    const auto shown = rows();
    ASSERT_NE(std::find(shown.begin(), shown.end(), "usr"), shown.end());
    std::size_t folder_rows = 0;
    for (const PathSuggestion& s : app_->path_box.rows) folder_rows += s.detail.empty();
    if (folder_rows != 1) QUILL_SKIP_OR_FAIL() << "more folders of / begin with \"us\"";
    h_.key(gui::Key::Tab);
    h_.frames(2);
    EXPECT_EQ(app_->files.typed_path, "/usr/");
}

// The whole window: the Files page with its pane bar and the dialogs over it.
class PathBoxInTheWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", (tmp_.path() / "appdata").c_str(), 1);
        fs::create_directories(tmp_.path() / "alpha" / "inner" / "deep");
        app_ = App::create(AppStart{});
        app_->switch_workspace(Workspace::Files);
        app_->files.go_to(Location::folder(tmp_.str()));
        h_.set_app(app_.get());
        h_.frames(2);
        root = tmp_.str();
    }
    void TearDown() override {
        set_prompt_handler(nullptr);
        app_.reset();
    }
    // Starts typing into an emptied box.
    void begin() {
        begin_path_typing(*app_);
        h_.frames(1);
        h_.key(gui::Key::A, gui::kCtrl);
        h_.frames(1);
    }
    // One key a frame; where a key names another folder, its completion
    // runs until it ends or asks.
    void type_slowly(const std::string& text) {
        using namespace std::chrono_literals;
        for (char c : text) {
            h_.type(std::string(1, c));
            h_.frames(1);
            testing::frames_until([&] { h_.frames(1); },
                                  [&] { return !app_->path_box.reading() || app_->remote.questions.pending; }, 2s);
        }
        h_.frames(3);
    }
    // The box has the keys, holds `text` and its caret is after it.
    void expect_box_holds(const std::string& text) {
        ASSERT_TRUE(app_->files.typed_path);
        EXPECT_EQ(*app_->files.typed_path, text);
        const ImGuiInputTextState& box = GImGui->InputTextState;
        EXPECT_EQ(GImGui->ActiveId, box.ID);
        EXPECT_EQ(box.CurLenA, static_cast<int>(text.size()));
        EXPECT_EQ(box.Stb.cursor, static_cast<int>(text.size()));
    }

    testing::TempFolder tmp_;
    std::unique_ptr<App> app_;
    gui::Harness h_;
    std::string root;
};

// A server address typed at a user's pace, one key a frame, while the server
// wants a password nobody has given yet: completions of its folders ask
// nothing and take no key, the box keeps every character with the caret at
// the end, and Enter opens the folder typed. The pane's reading then asks
// once; a second reading of the same server waits for that answer instead
// of asking again, and Cancel answers both.
TEST_F(PathBoxInTheWindow, ATypedServerAddressKeepsEveryKeyAndAsksOnce) {
    using namespace std::chrono_literals;
    // The server asks for its password as a real one does.
    std::atomic<int> connects{0};
    set_connector(RemoteKind::Sftp, [&](const ServerPath& server, const std::optional<std::string>&)
                                        -> RemoteResult<std::shared_ptr<RemoteFs>> {
        connects.fetch_add(1);
        if (!password_for(server, std::nullopt)) return remote_fail(RemoteErrorKind::PermissionDenied, "Not signed in.");
        return std::shared_ptr<RemoteFs>(std::make_shared<testing::FakeRemoteFs>("/"));
    });
    clear_listing_cache();
    const std::string typed = "sftp://u@" + testing::test_host() + ":42022" + root + "/alpha/inner";
    begin();
    type_slowly(typed);
    EXPECT_FALSE(app_->remote.questions.pending) << "a completion asked for a sign-in";
    EXPECT_FALSE(ImGui::IsPopupOpen("remote-ask", ImGuiPopupFlags_AnyPopupId));
    expect_box_holds(typed);

    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place(), Location::folder(typed));
    // The pane's reading asks once.
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); }, [&] { return app_->remote.questions.pending.has_value(); },
                                      5s));
    const int asked_before = connects.load();
    // A second reading of the same server while the question is open waits
    // for its answer: Cancel answers it too.
    FolderReader second = start_reading(typed);
    for (int i = 0; i < 20; ++i) {
        h_.frames(1);
        std::this_thread::sleep_for(2ms);
    }
    h_.key(gui::Key::Escape);
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); },
                                      [&] {
                                          second.poll();
                                          return second.done;
                                      },
                                      5s));
    h_.frames(5);
    EXPECT_FALSE(app_->remote.questions.pending) << "a second question for the same server";
    EXPECT_EQ(connects.load(), asked_before) << "the second reading connected (and asked) again";
    EXPECT_TRUE(second.error);
    // Asked for again later, the server asks again, and its password opens it.
    app_->files.refresh();
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); }, [&] { return app_->remote.questions.pending.has_value(); },
                                      5s));
    h_.type("pw");
    h_.frames(1);
    h_.key(gui::Key::Enter);
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); }, [&] { return !app_->remote.questions.pending; }, 5s));
    FolderReader third = start_reading(typed);
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); },
                                      [&] {
                                          third.poll();
                                          return third.done;
                                      },
                                      5s));
    EXPECT_FALSE(third.error) << *third.error;
    ASSERT_EQ(third.entries().size(), 1u);
    EXPECT_EQ(third.entries()[0].name, "deep");
    set_connector(RemoteKind::Sftp, nullptr);
    disconnect_server(typed);
    clear_listing_cache();
}

// "~/../t/proj/docs" typed into the Files path box opens the folder it
// names, made absolute and lexically normal before it is shown or compared:
// the breadcrumb holds no folder that isn't there, and the dock finds the
// folder in the analysis that covers it.
TEST_F(PathBoxInTheWindow, DotDotInATypedPathIsResolvedBeforeItIsUsed) {
    using namespace std::chrono_literals;
    fs::create_directories(tmp_.path() / "home");
    fs::create_directories(tmp_.path() / "t" / "proj" / "docs");
    std::ofstream(tmp_.path() / "t" / "proj" / "docs" / "a.txt") << "abc";
    const char* was = std::getenv("USERPROFILE");
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("USERPROFILE", (tmp_.path() / "home").c_str(), 1);
    app_->analysis.scan_text = root + "/t/proj";
    start_scan(*app_);
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); },
                                      [&] { return app_->analysis.current.tree && !analysis_page(*app_).scan; }, 10s));
    ASSERT_EQ(app_->analysis.current.root_path, root + "/t/proj");

    begin();
    type_slowly("~/../t/proj/docs");
    h_.key(gui::Key::Enter);
    h_.frames(3);
    if (before) ::setenv("USERPROFILE", before->c_str(), 1);
    else ::unsetenv("USERPROFILE");
    const std::string docs = root + "/t/proj/docs";
    EXPECT_EQ(app_->files.tab().place(), Location::folder(docs));
    for (const BreadcrumbPart& part : breadcrumb(app_->files.tab().place())) EXPECT_NE(part.label, "home");
    EXPECT_TRUE(dock_target(*app_, docs).is_node());
}

// A question from other work (a transfer's server, say) that shows while a
// path is typed has the keys while it shows; the typing stays, and goes on
// once it is answered.
TEST_F(PathBoxInTheWindow, AQuestionWhileTypingKeepsTheTypedText) {
    using namespace std::chrono_literals;
    begin();
    type_slowly(root + "/al");
    auto answer = std::async(std::launch::async, [] {
        return ask_user(RemoteQuestion{RemoteQuestion::Password{"sftp://u@elsewhere", false}});
    });
    ASSERT_TRUE(testing::frames_until([&] { h_.frames(1); }, [&] { return app_->remote.questions.pending.has_value(); },
                                      5s));
    h_.frames(3);
    h_.key(gui::Key::Escape);
    h_.frames(3);
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(answer.get().is_yes());
    type_slowly("pha/inner");
    expect_box_holds(root + "/alpha/inner");
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(app_->files.typed_path);
    EXPECT_EQ(app_->files.tab().place(), Location::folder(root + "/alpha/inner"));
}

}  // namespace
}  // namespace quill
