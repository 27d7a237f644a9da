// The templates of the New menu on real folders: where the folder is
// (the desktop's user-dirs setting or the program folder), what is offered
// and in which order, and "Open Templates Folder" making the folder and
// opening it, or saying why it couldn't.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/pane_output.hpp"
#include "app/places/templates.hpp"
#include "platform/file_ops.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing_support::ScopedEnv;

// The stream is a temporary, so the file is written and closed when the statement ends and the
// next line can list it. The parent folder has to exist already: a failed open is not reported
// here.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

std::vector<std::string> labels(const std::vector<TemplateEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// The second argument stands in for $HOME: with "/home/u", "$HOME/Vorlagen" becomes
// "/home/u/Vorlagen". The home folder itself, with or without a trailing slash, gives nothing, as
// do a relative path and a text without the line.
TEST(UserDirs, TheTemplatesLineUnlessItIsHome) {
    struct Case {
        std::string_view text;
        std::optional<std::string> dir;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n", "/home/u/Vorlagen"},
        {"# comment\nXDG_TEMPLATES_DIR=\"/srv/templates\"", "/srv/templates"},
        {"XDG_TEMPLATES_DIR=\"$HOME/\"\n", std::nullopt},
        {"XDG_TEMPLATES_DIR=\"$HOME\"\n", std::nullopt},
        {"XDG_TEMPLATES_DIR=relative\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(user_dirs_templates(c.text, "/home/u"), c.dir) << c.text;
}

TEST(TemplatesList, LabelsSkippedNamesAndOrder) {
    TempFolder t;
    const fs::path d = t.path();
    touch(d / "report.final.docx");
    touch(d / ".gitkeep");
    touch(d / "Desktop.INI");
    touch(d / "README");
    touch(d / "beta.txt");
    fs::create_directory(d / "project.final");
    fs::create_directory(d / "real");
    fs::create_directory_symlink(d / "real", d / "link");
    auto entries = list_templates({d.string(), (d / "missing").string()});
    // Sorting ignores letter case, which puts README between project.final and real. Only a file's
    // last extension is cut, so report.final.docx reads report.final, while the folder
    // project.final keeps its dot. .gitkeep and Desktop.INI are left out whatever their case, and
    // the missing second folder adds nothing.
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"beta", "link", "project.final", "README", "real", "report.final"}));
    for (const auto& e : entries) {
        // The symlink to a folder is listed under its own name but does not count as a folder.
        EXPECT_EQ(e.folder, e.name == "project.final" || e.name == "real") << e.name;
        EXPECT_EQ(fs::path(e.path).parent_path(), d);
    }
    EXPECT_TRUE(list_templates({(d / "missing").string()}).empty());
}

TEST(TemplatesList, EqualLabelsKeepTheListingOrder) {
    std::vector<TemplateEntry> entries{{"/t/beta.txt", "beta", false}, {"/t/Alpha", "Alpha", true},
                                       {"/t/alpha.md", "alpha", false}};
    order_templates(entries);
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    // Alpha and alpha compare equal, so the sort has to be stable: swapped beforehand, they stay
    // swapped. A tie-break by letter case, or one putting folders first, would give the same order
    // both times and fail here.
    std::swap(entries[0], entries[1]);
    order_templates(entries);
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
}

// Members are built in the order they are declared, so t has to come before the variables that
// take its path. They are destroyed in reverse, which keeps the folder in place until the
// variables' objects are gone.
struct TemplatesFolder : ::testing::Test {
    TempFolder t;
    ScopedEnv appdata{"APPDATA", t.str()};
    ScopedEnv home{"USERPROFILE", (t.path() / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (t.path() / "config").string()};
    // Without user-dirs.dirs: the desktop's default.
    std::string folder() const { return (t.path() / "home" / "Templates").string(); }
};

TEST_F(TemplatesFolder, OpeningMakesItAndShowsItInANewTab) {
    EXPECT_EQ(templates_dir(), std::vector<std::string>{folder()});
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder(t.str()));
    const std::size_t tabs = app->files.pane().tabs.size();
    // The fixture makes neither "home" nor "home/Templates", so opening has to make both levels.
    open_templates_folder(*app);
    app->route_requests();
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(app->files.pane().tabs.size(), tabs + 1);
    EXPECT_EQ(app->files.tab().place(), Location::folder(folder()));
    EXPECT_FALSE(app->places.templates_rx);
}

TEST_F(TemplatesFolder, AFileInItsPlaceIsSaidAndNoTabOpens) {
    fs::create_directories(t.path() / "home");
    // A plain file takes the folder's name, so the folder can't be made. "home" is made first
    // because touch makes no parent folders.
    touch(folder());
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder(t.str()));
    const std::size_t tabs = app->files.pane().tabs.size();
    open_templates_folder(*app);
    app->route_requests();
    ASSERT_TRUE(app->ops.status);
    EXPECT_TRUE(app->ops.status->error);
    // The reason after the colon is left open; only the folder's name and the start of the
    // sentence are fixed.
    EXPECT_TRUE(app->ops.status->text.starts_with("Couldn't make " + folder() + ": ")) << app->ops.status->text;
    EXPECT_EQ(app->files.pane().tabs.size(), tabs);
}

TEST_F(TemplatesFolder, TheDesktopsOwnFolderWinsWhenItIsNotHome) {
    fs::create_directories(t.path() / "config");
    std::ofstream(t.path() / "config" / "user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"" << t.str() << "/mine\"\n";
    // "mine" is never made: templates_dir names the folder whether or not it exists.
    EXPECT_EQ(templates_dir(), std::vector<std::string>{t.str() + "/mine"});
    // The desktop saying there is none (the home folder): the program's own.
    std::ofstream(t.path() / "config" / "user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"$HOME/\"\n";
    // Reopening the file empties it first, so only the $HOME line is left, and templates_dir reads
    // it anew. No file at all gives home/Templates, but a file naming the home folder gives the
    // program's folder, here under APPDATA, the one variable set to the temporary folder itself.
    EXPECT_EQ(templates_dir(), std::vector<std::string>{(t.path() / "Quillaton" / "Templates").string()});
}

// "Open Templates Folder" from the list's menu and the New button (both
// hand their choice on as a request) opens it in a new tab.
TEST_F(TemplatesFolder, OpenTemplatesFolderFromTheNewMenusOpensIt) {
    auto app = App::create(AppStart{});
    app->files.network_listing_started = true;
    app->files.go_to(Location::folder(t.str()));
    const std::size_t tabs = app->files.pane().tabs.size();
    PaneRequests requests;
    // The second half of the pair is the pane's folder. For this choice it doesn't decide what
    // opens: the new tab shows the templates folder.
    requests.new_item = std::pair{new_item_kind(NewChoice{NewChoice::What::OpenTemplatesFolder, nullptr, {}}), t.str()};
    apply_pane_output(*app, requests);
    app->route_requests();
    EXPECT_TRUE(fs::is_directory(folder()));
    ASSERT_EQ(app->files.pane().tabs.size(), tabs + 1);
    EXPECT_EQ(app->files.tab().place(), Location::folder(folder()));
}

// A copy of a template keeps its whole name; the menu shows it without
// its extension.
TEST_F(TemplatesFolder, ACopyOfATemplateKeepsItsExtension) {
    fs::create_directories(folder());
    touch(fs::path(folder()) / "Letter.txt");
    fs::create_directories(fs::path(folder()) / "Project.v2");
    fs::create_directories(t.path() / "work");
    struct Case {
        const char* label;
        const char* made;
    };
    // Paired with the entries by index, so the rows have to follow the list's order: Letter, then
    // Project.v2.
    const Case cases[] = {{"Letter", "Letter.txt"}, {"Project.v2", "Project.v2"}};
    const auto entries = list_templates(templates_dir());
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, cases[i].label);
        const NewItemKind kind = new_item_kind(NewChoice{NewChoice::What::Template, nullptr, entries[i]});
        EXPECT_EQ(kind.file_name, cases[i].made);
        // "work" starts out empty, so neither name is taken and the copy gets exactly file_name.
        // Passing the label instead would make "Letter" without its .txt.
        auto made = platform::make_from_template((t.path() / "work").string(), kind.template_path, kind.file_name);
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(*made, (t.path() / "work" / cases[i].made).string());
    }
}

}  // namespace
}  // namespace quill
