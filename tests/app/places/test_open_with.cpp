// Open With and its apps window: which programs an item is offered, the
// type a choice adds and how it merges into the list, desktop entries read
// as programs (their Exec= quoting and field codes, hidden and TryExec
// entries), starts on real items by a recorder program (one after the
// other, stopping at the first failure, paths never read as options), and
// the apps window's texts read back without damage.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <imgui.h>

#include "app/app.hpp"
#include "app/drawn_items.hpp"
#include "app/frames_until.hpp"
#include "app/places/open_with.hpp"
#include "app/places/open_with_apps.hpp"
#include "gui/harness.hpp"
#include "platform/open.hpp"
#include "support/channel_wait.hpp"
#include "support/desktop_entries.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The default program exits at once with success, so tests that only compare lists needn't name
// one.
UserApp program(std::string name, Strings types, std::string exe = "/usr/bin/true") {
    UserApp a;
    a.name = std::move(name);
    a.exe = std::move(exe);
    a.types = std::move(types);
    return a;
}

// An empty type list or "*" offers the program for everything, folders included. Case, a leading
// dot and blanks around a type don't count. "folder" stands for folders but also matches a file
// whose extension is "folder", while an empty type matches nothing, not even a file without
// extension.
TEST(AppMatches, TypesOfferProgramsByTheItemKey) {
    struct Case {
        Strings types;
        std::string_view extension;
        bool folder, offered;
    } cases[] = {
        {{}, "", true, true},          {{}, "png", false, true},        {{"png", "jpg"}, "PNG", false, true},
        {{"png", "jpg"}, "", true, false}, {{"png", "jpg"}, "", false, false}, {{".JPG"}, "jpg", false, true},
        {{"*"}, "", true, true},       {{"folder"}, "", true, true},    {{"folder"}, "folder", false, true},
        {{"folder"}, "txt", false, false}, {{" png "}, "png", false, true}, {{""}, "", false, false},
    };
    // The message says "(none)" for an empty list, on which front() would be undefined.
    for (const Case& c : cases)
        EXPECT_EQ(app_matches(program("p", c.types), c.extension, c.folder), c.offered)
            << (c.types.empty() ? "(none)" : c.types.front()) << " / " << c.extension;
}

TEST(ChooseMerge, TheChosenProgramGainsTypesOrJoinsTheList) {
    // Only the part after the last dot counts, in lower case: "report.final.PDF" gives "pdf".
    EXPECT_EQ(chosen_type_key("/w/report.final.PDF", false), std::optional<std::string>("pdf"));
    EXPECT_EQ(chosen_type_key("/w/anything", true), std::optional<std::string>("folder"));
    // None of these names has a type: the first has only its leading dot, the second has nothing
    // after its dot, the third has no dot. A choice made for them adds no type to the program.
    for (std::string_view name : {"/w/.profile", "/w/name.", "/w/NODOT"})
        EXPECT_EQ(chosen_type_key(name, false), std::nullopt) << name;
    std::vector<UserApp> apps;
    UserApp viewer = program("viewer", {}, "/opt/tools/viewer");
    // The list is changed in place and the result is the index of the program in it, whether it
    // was just added or already there.
    EXPECT_EQ(merge_chosen_app(apps, viewer, "pdf"), 0u);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "viewer");
    EXPECT_EQ(apps[0].types, Strings{"pdf"});
    EXPECT_EQ(apps[0].args, Strings{"{file}"});
    // The first call adds docx to the entry at index 0; the repeat finds it there and adds
    // nothing.
    EXPECT_EQ(merge_chosen_app(apps, viewer, "docx"), 0u);
    EXPECT_EQ(merge_chosen_app(apps, viewer, "docx"), 0u);
    EXPECT_EQ(apps[0].types, (Strings{"pdf", "docx"}));
    // Other arguments make another program.
    UserApp other = viewer;
    // Programs are told apart by their file and arguments. With another argument list this one
    // becomes a second entry at index 1, and without a type key its types stay empty.
    other.args = {"--new", "{file}"};
    EXPECT_EQ(merge_chosen_app(apps, other, std::nullopt), 1u);
    EXPECT_TRUE(apps[1].types.empty());
    // The same file written another way is the same program.
    EXPECT_EQ(merge_chosen_app(apps, program("v", {}, "/opt//tools/viewer/"), "png"), 0u);
}

TEST(ExecLines, DesktopEntryQuotingAndFieldCodes) {
    struct Case {
        std::string_view exec;
        Strings args;
    } cases[] = {
        {"/bin/prog %U", {"{file}"}},
        {"/bin/prog --level=100%% %f", {"--level=100%", "{file}"}},
        {R"(/bin/prog "a \"b\"" %i --name %c %F)", {"a \"b\"", "--name", "{file}"}},
        {R"(/bin/prog "with space" "x\\y" "\$HOME")", {"with space", "x\\y", "$HOME"}},
        {"/bin/prog --file=%u", {"--file={file}"}},
        {"/bin/prog", {}},
    };
    // The file and address codes %f, %F, %u and %U all become "{file}", also inside an argument as
    // in "--file=%u". %% becomes a percent sign, while %i and %c vanish without leaving an empty
    // argument. Inside quotes a backslash escape gives the bare character, so "\$HOME" stays the
    // text "$HOME" and isn't expanded.
    for (const Case& c : cases) {
        auto app = exec_line_app("Prog", c.exec);
        ASSERT_TRUE(app) << c.exec;
        EXPECT_EQ(app->exe, "/bin/prog") << c.exec;
        EXPECT_EQ(app->args, c.args) << c.exec;
        EXPECT_EQ(app->name, "Prog");
    }
    // A quote left open or a line of blanks gives no program at all, rather than one with guessed
    // arguments.
    EXPECT_FALSE(exec_line_app("Broken", "/bin/prog \"open"));
    EXPECT_FALSE(exec_line_app("Empty", "  "));
    // A bare name is looked up and stored as an absolute path.
    auto found = exec_line_app("Shell", "sh -c true");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->exe.starts_with("/")) << found->exe;
    EXPECT_EQ(launch_arguments(program("p", {}), "/w/x"), Strings{"/w/x"});
    UserApp no_file = program("p", {});
    // Arguments without "{file}" get the item's path added at the end, so the program still
    // receives it.
    no_file.args = {"-v"};
    EXPECT_EQ(launch_arguments(no_file, "/w/x"), (Strings{"-v", "/w/x"}));
}

// A recorder that appends "{folder}|{arguments one a line}" to a file.
struct Recorder {
    testing::TempFolder temp{"quill-open-with"};
    // This is built from temp, so temp must stay declared before it: members are initialised in
    // the order of declaration.
    fs::path record = temp.path() / "record";
    UserApp app;
    // The script writes its working folder and a bar, then each argument followed by a semicolon,
    // so blanks and leading dashes show up unchanged. The braces gather the whole line for one
    // append to the record.
    Recorder() {
        const fs::path exe = temp.path() / "recorder";
        testing::write_text(exe, "#!/bin/sh\n{ printf '%s|' \"$PWD\"; for a in \"$@\"; do printf '%s;' \"$a\"; done; echo; } >> '" +
                                     record.string() + "'\n");
        // Without the execute permission the script couldn't be started as a program.
        fs::permissions(exe, fs::perms::owner_all);
        app = program("Recorder", {}, exe.string());
        app.args = {"-v", "{file}"};
    }
    // True while a started recorder still runs: every one the job started
    // is a process of this program from its start on.
    bool one_runs() const {
        // A script with a "#!" line runs as /bin/sh with the script's path among its arguments.
        // The path is therefore searched for anywhere in the command line and not just at its
        // start.
        const std::string exe = (temp.path() / "recorder").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            // Only the folders with a number for a name are processes; the other entries of /proc
            // are passed over.
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process that ends after the listing reads as an empty command line and so doesn't
            // match.
            std::ifstream in(entry.path() / "cmdline");
            const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find(exe) != std::string::npos) return true;
        }
        return false;
    }
    // The record once every recorder the finished job started has ended.
    Strings lines() const {
        // The job must have finished before this is called: a recorder not yet started would be
        // missed, and its line with it.
        EXPECT_TRUE(testing::wait_until([this] { return !one_runs(); }, 10s));
        std::ifstream in(record);
        Strings out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST(OpenWithJob, StopsAtTheFirstItemThatFailsAndNeverTakesPathsAsOptions) {
    Recorder r;
    const fs::path one = r.temp.path() / "one", two = r.temp.path() / "two", three = r.temp.path() / "three";
    for (const auto& d : {one, two, three}) fs::create_directories(d);
    // The first item's name looks like an option, which shows how a path reaches the program.
    testing::write_text(one / "-rf", "x");
    // With its folder gone the second start fails. The third folder still exists, so a line from
    // it in the record would show that the job went on after the failure.
    fs::remove_all(two);
    auto done = open_with_job(r.app, {(one / "-rf").string(), (two / "b.txt").string(), (three / "c.txt").string()});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Couldn't start " + r.app.name + ": No such file or directory");
    // The one line shows that the program starts in the item's own folder and gets the full path.
    // That begins with a slash, so "-rf" can't be read as an option.
    EXPECT_EQ(r.lines(), Strings{one.string() + "|-v;" + (one / "-rf").string() + ";"});
}

TEST(OpenWithJob, AVanishedProgramAndAnUnreachableServerSayWhy) {
    auto gone = open_with_job(program("Gone", {}, "/no/such/program"), {"/tmp/x"});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "Couldn't start Gone: No such file or directory");
    // A server item is fetched first; with no way to reach the server that
    // is what the job says.
    auto server = open_with_job(program("p", {}), {"sftp://me@host/file.txt"});
    ASSERT_FALSE(server);
    // Only the opening is compared, as the reason after it depends on how the fetch fails.
    EXPECT_TRUE(server.error().message.starts_with("Couldn't fetch it from the server: ")) << server.error().message;
}

TEST(DesktopPrograms, TheTypesOwnComeFirstAndHiddenOnesNever) {
    // quill-chosen.desktop and quill-first.desktop are expected from the fixture; the entries
    // written below join them in its folder.
    testing::DesktopFixture& f = testing::desktop_fixture();
    const fs::path apps = f.temp.path() / "data" / "applications";
    const std::string exec = "Exec=" + (f.temp.path() / "recorder").string() + " %F\n";
    // This entry has no MimeType line. Only the added association in mimeapps.list ties it to
    // text/plain, which is enough to set for_type.
    testing::write_text(apps / "quill-added.desktop", "[Desktop Entry]\nType=Application\nName=Added\n" + exec);
    testing::write_text(f.temp.path() / "config" / "mimeapps.list",
                        "[Default Applications]\ntext/plain=quill-chosen.desktop;\n[Added Associations]\ntext/plain=quill-added.desktop;\n");
    // The entry names the right type, so Hidden=true is the only reason for it to be left out.
    testing::write_text(apps / "quill-hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\n" + exec +
                                                           "MimeType=text/plain;\nHidden=true\n");
    // Here too the type fits; the entry drops out because the program named by TryExec doesn't
    // exist.
    testing::write_text(apps / "quill-tryexec.desktop", "[Desktop Entry]\nType=Application\nName=Try\n" + exec +
                                                            "TryExec=/no/such/program\nMimeType=text/plain;\n");
    // Without a type or an association this one is still listed, but with for_type false and after
    // quill-first.desktop.
    testing::write_text(apps / "quill-other.desktop", "[Desktop Entry]\nType=Application\nName=Other\n" + exec);
    const auto programs = platform::desktop_programs("text/plain");
    // Only ids that begin with "quill-" are kept, so other entries in the listing can't upset the
    // order checked here.
    std::vector<platform::DesktopProgram> ours;
    for (const auto& p : programs)
        if (p.id.starts_with("quill-")) ours.push_back(p);
    ASSERT_FALSE(ours.empty());
    // The default application from mimeapps.list comes before the other programs of the type.
    EXPECT_EQ(ours.front().id, "quill-chosen.desktop");
    // An id that isn't listed gives ours.end(), which is why each find is asserted before its
    // entry is read.
    auto find = [&](std::string_view id) {
        return std::find_if(ours.begin(), ours.end(), [&](const auto& p) { return p.id == id; });
    };
    ASSERT_NE(find("quill-added.desktop"), ours.end());
    EXPECT_TRUE(find("quill-added.desktop")->for_type);
    ASSERT_NE(find("quill-first.desktop"), ours.end());
    EXPECT_TRUE(find("quill-first.desktop")->for_type);
    ASSERT_NE(find("quill-other.desktop"), ours.end());
    EXPECT_FALSE(find("quill-other.desktop")->for_type);
    EXPECT_EQ(find("quill-hidden.desktop"), ours.end());
    EXPECT_EQ(find("quill-tryexec.desktop"), ours.end());
    // The types' own before the rest.
    EXPECT_LT(find("quill-first.desktop") - ours.begin(), find("quill-other.desktop") - ours.begin());
    // The Exec text of a listed entry goes through the same parser as above, where its %F becomes
    // "{file}".
    auto as_program = exec_line_app(ours.front().name, ours.front().exec);
    ASSERT_TRUE(as_program);
    EXPECT_EQ(as_program->exe, (f.temp.path() / "recorder").string());
    EXPECT_EQ(as_program->args, Strings{"{file}"});
}

TEST(ChooseInTheApp, ThePickedProgramIsAddedForTheTypeAndStarted) {
    testing::desktop_fixture();  // the chooser lists the fixture's entries only
    Recorder r;
    const fs::path item = r.temp.path() / "report.final.PDF";
    testing::write_text(item, "%PDF");
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder(r.temp.str()));
    // Choose only opens the chooser, with the type key taken from the item. Nothing is added or
    // started until use_chosen_app() is called.
    open_with_action(*app, OpenWithAction{OpenWithAction::Kind::Choose, 0}, {item.string()}, false);
    ASSERT_TRUE(app->places.app_chooser);
    EXPECT_EQ(app->places.app_chooser->key, std::optional<std::string>("pdf"));
    EXPECT_EQ(app->places.app_chooser->type_label, ".pdf files");
    UserApp picked = r.app;
    picked.name = "viewer";
    // One call closes the chooser, puts the program into the preferences with the type pdf, and
    // starts a job whose outcome arrives through a new receiver.
    use_chosen_app(*app, picked);
    EXPECT_FALSE(app->places.app_chooser);
    ASSERT_EQ(app->files.prefs.apps.size(), 1u);
    ASSERT_EQ(app->places.action_receivers.size(), 1u);
    // The outer optional is empty if no message came, the inner one holds the error text. A
    // message without an error is expected, and waiting for it makes the job finished before
    // r.lines() reads the record.
    EXPECT_EQ(testing::wait_for_message(app->places.action_receivers[0]), std::optional<std::optional<std::string>>(
                                                                              std::optional<std::string>()));
    EXPECT_EQ(app->files.prefs.apps[0].types, Strings{"pdf"});
    EXPECT_EQ(r.lines(), Strings{r.temp.str() + "|-v;" + item.string() + ";"});
    // Launch of an index outside the list does nothing.
    open_with_action(*app, OpenWithAction{OpenWithAction::Kind::Launch, 5}, {item.string()}, false);
    // The list has one program, so index 5 matches none, and the unchanged count of receivers
    // shows that no job was started.
    EXPECT_EQ(app->places.action_receivers.size(), 1u);
}

// --- the apps window -------------------------------------------------------------

TEST(AppsTexts, ArgumentsAndTypesReadBackWithoutDamage) {
    struct Case {
        std::string_view text;
        Strings args;
    } cases[] = {
        {R"(-x "/My Files/out" "")", {"-x", "/My Files/out", ""}},
        {"  a   b  ", {"a", "b"}},
        {"a\"", {"a"}},
        {"one\u00A0two\u3000three", {"one", "two", "three"}},
        {"", {}},
        {"pre\"fix mid\"dle", {"prefix middle"}},
    };
    // Quotes hold blanks together and may open in the middle of a word, so `pre"fix mid"dle` is
    // one argument. An empty pair gives an empty argument, and a quote left open ends with the
    // text. The no-break space and the wide U+3000 space part arguments like plain blanks.
    for (const Case& c : cases) EXPECT_EQ(split_arguments(c.text), c.args) << c.text;
    // Commas and blanks both part types. Dots and capitals are dropped and empty pieces left out,
    // but a repeated type is kept, as the next line shows.
    EXPECT_EQ(split_types(" .PNG, jpg,, Jpeg "), (Strings{"png", "jpg", "jpeg"}));
    EXPECT_EQ(split_types("a b,a"), (Strings{"a", "b", "a"}));
    // Save on an untouched window gives every argument back.
    UserApp app = program("Out", {"png"});
    app.args = {"-o", "/My Files/out", ""};
    UserApp quote = program("Quote", {});
    // This argument contains quotes itself, a harder case for the round trip than blanks. finish()
    // must still return it exactly as long as its text is untouched.
    quote.args = {"say \"hi\"", "{file}"};
    const std::vector<UserApp> list{app, quote};
    AppsEdit edit = AppsEdit::create(list);
    // As text, an argument with a blank or an empty one is put in quotes; the others stand bare.
    EXPECT_EQ(edit.texts[0].args, R"(-o "/My Files/out" "")");
    EXPECT_EQ(edit.texts[0].types, "png");
    EXPECT_EQ(edit.finish(), list);
    // Once the text is edited, the arguments come from splitting the new text and the old ones are
    // gone.
    edit.texts[0].args = "-o {file}";
    EXPECT_EQ(edit.finish()[0].args, (Strings{"-o", "{file}"}));
}

TEST(AppsTexts, RowsWithoutAProgramGoAndBlankNamesTakeTheFilesName) {
    AppsEdit edit = AppsEdit::create({});
    // Without an index the chosen file becomes a new row. Its name is the file's name without
    // folder and extension, and its argument text is "{file}".
    edit.take_chosen(std::nullopt, "/opt/tools/viewer.sh");
    ASSERT_EQ(edit.apps.size(), 1u);
    EXPECT_EQ(edit.apps[0].name, "viewer");
    EXPECT_EQ(edit.texts[0].args, "{file}");
    // finish() treats a name of blanks as missing and puts in "viewer" again. A real name such as
    // " My app " keeps even its outer blanks.
    edit.apps[0].name = "   ";
    edit.take_chosen(std::nullopt, "/opt/tools/second");
    edit.apps[1].name = " My app ";
    edit.apps.push_back(program("Never chosen", {}, ""));
    // apps and texts run in parallel, one entry each per row, so a row added by hand needs both.
    // This one has no program file and is dropped: three rows go in, two come out.
    edit.texts.push_back(AppTexts{"{file}", "", "{file}"});
    const auto kept = edit.finish();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "viewer");
    EXPECT_EQ(kept[1].name, " My app ");
    // A row's own choice fills an empty name only.
    edit.apps[1].name = "";
    // With an index the row's program file is replaced. The empty name becomes "third", which the
    // next choice leaves alone while it still changes the file.
    edit.take_chosen(1, "/opt/tools/third.bin");
    EXPECT_EQ(edit.apps[1].name, "third");
    edit.take_chosen(1, "/opt/tools/fourth");
    EXPECT_EQ(edit.apps[1].name, "third");
    EXPECT_EQ(edit.apps[1].exe, "/opt/tools/fourth");
}

struct AppsHost final : gui::Application {
    std::vector<UserApp> list;
    std::optional<AppsEdit> edit;
    // The window gets both the edit and the list: changes gather in the edit, and only Save
    // carries them to the list.
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("under", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
        apps_edit_window(edit, list);
    }
    void save(SettingsStore&) override {}
};

struct AppsWindow : ::testing::Test {
    gui::Harness h{900, 700};
    AppsHost host;
    void SetUp() override {
        UserApp a = program("Out", {"png"});
        // An argument with a blank and an empty one are those that a careless trip through the
        // text box would split or lose.
        a.args = {"-o", "/My Files/out", ""};
        host.list = {a, program("Two", {})};
        host.edit = AppsEdit::create(host.list);
        h.set_app(&host);
        h.frames(2);
    }
    void click(const std::string& label) {
        auto r = testing::drawn_in_window(h, "apps-box", label);
        ASSERT_TRUE(r) << label;
        h.click((r->min_x + r->max_x) / 2, (r->min_y + r->max_y) / 2);
    }
};

TEST_F(AppsWindow, CancelAfterAddAndRemoveKeepsTheList) {
    const auto before = host.list;
    host.edit->remove(0);
    host.edit->take_chosen(std::nullopt, "/opt/new");
    // The window is drawn with its changed rows before the Cancel button is looked up.
    h.frame();
    click("Cancel");
    h.frame();
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(host.list, before);
}

TEST_F(AppsWindow, EscapeIsCancelAndSaveUntouchedKeepsEveryArgument) {
    const auto before = host.list;
    // The removed row exists only in the edit, so closing with Escape must leave both programs in
    // the list.
    host.edit->remove(1);
    h.key(gui::Key::Escape);
    h.frames(2);
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(host.list, before);
    // Escape emptied the edit, so a fresh one is made from the list to open the window again.
    host.edit = AppsEdit::create(host.list);
    h.frames(2);
    click("Save");
    h.frame();
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(host.list, before);
}

}  // namespace
}  // namespace quill
