// Marking items as the user does it: the Colour submenu, the Tags and Note
// dialog through the headless harness (typing, offered tags, Escape, Save),
// the shared tags of several items, the dot's size, and a colour chosen
// just before quitting that still reaches the marks file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <imgui.h>

#include "app/app.hpp"
#include "app/drawn_items.hpp"
#include "app/files/files_commands.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/places/marks_menu.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// The colour comes last here although Mark takes it first, so a call with tags alone gives a mark
// with an empty note and no colour.
Mark tagged(std::vector<std::string> tags, std::string note = {}, std::optional<std::uint8_t> colour = {}) {
    return Mark{colour, std::move(tags), std::move(note)};
}

TEST(MarkEdit, TypedTagsAreTrimmedWithoutHashesEmptiesOrRepeats) {
    Marks marks;
    // The commas make five pieces: "#client" loses its hash, "Client" repeats it in another case,
    // the third is blank, " final " is trimmed, and "#" is empty once its hash is gone. Of a
    // repeated tag the first spelling is kept.
    MarkEdit edit{{"/a"}, "#client, Client, , final , #", "", {}};
    edit.apply(marks);
    // get() gives null for a path without a mark, so this must hold before the tags are read.
    ASSERT_NE(marks.get("/a"), nullptr);
    EXPECT_EQ(marks.get("/a")->tags, (std::vector<std::string>{"client", "final"}));
}

TEST(MarkEdit, SharedTagsFollowTheFirstItemsOrder) {
    Marks marks;
    marks.set("/1", tagged({"a", "b", "only1"}, "n1"));
    marks.set("/2", tagged({"b", "x", "a"}, "n2", 3));
    // Both items hold a and b. /2 has them as b, x, a, yet the shared list keeps /1's order. The
    // edit of both opens with an empty note, showing neither n1 nor n2.
    auto edit = open_mark_edit(marks, {"/1", "/2"});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->shared, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(edit->tags_text, "a, b");
    EXPECT_EQ(edit->note, "");
    // Save with nothing typed takes the shared tags away and keeps the rest.
    edit->tags_text.clear();
    // apply() takes off the shared tags that are gone from the text, a and b, and leaves only1 and
    // x, which were never shown. The edit's empty note doesn't wipe n1 or n2, and /2 keeps colour
    // 3.
    edit->apply(marks);
    EXPECT_EQ(*marks.get("/1"), tagged({"only1"}, "n1"));
    EXPECT_EQ(*marks.get("/2"), tagged({"x"}, "n2", 3));
    EXPECT_FALSE(open_mark_edit(marks, {}));
    auto one = open_mark_edit(marks, {"/1"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->note, "n1");
    // An unmarked item among them shares nothing.
    EXPECT_TRUE(open_mark_edit(marks, {"/1", "/none"})->shared.empty());
}

TEST(MarkEdit, OfferedTagsLeaveOutWhatIsTypedAndStopAtSixteen) {
    EXPECT_EQ(offered_tags({"client", "final"}, "FINAL"), (std::vector<std::string>{"client"}));
    std::vector<std::string> known;
    for (char c = 'a'; c < 'a' + 20; ++c) known.emplace_back(1, c);
    // Of the twenty known tags, a to t, the first sixteen are offered, so the last one is p.
    const auto offered = offered_tags(known, "");
    ASSERT_EQ(offered.size(), 16u);
    EXPECT_EQ(offered.back(), "p");
    struct Case {
        std::string text, expected;
    } cases[] = {{"client", "client, final"}, {"", "final"}, {"   ", "   final"}};
    // Each case is copied because append_offered_tag() changes the text in place. The comma goes
    // in only after real text; blanks alone stay and get no comma.
    for (Case c : cases) {
        append_offered_tag(c.text, "final");
        EXPECT_EQ(c.text, c.expected);
    }
}

// Width 16 gives 3.52, a factor of 0.22. By that factor 100 would give 22 and 4 would give 0.88,
// so these two land on the bounds 9 and 3.5.
TEST(MarkDot, RadiusFollowsTheIconWidthWithinBounds) {
    EXPECT_FLOAT_EQ(mark_dot_radius(16), 3.52f);
    EXPECT_FLOAT_EQ(mark_dot_radius(100), 9.0f);
    EXPECT_FLOAT_EQ(mark_dot_radius(4), 3.5f);
}

// The dialog over an empty window, as the workspace shows it.
struct DialogHost final : gui::Application {
    Marks marks;
    std::optional<MarkEdit> edit;
    // The window beneath is ended before the dialog is drawn, so the dialog isn't nested in it. An
    // empty `edit` after a frame is how the tests see that the dialog has closed.
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("under", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
        mark_edit_window(marks, edit);
    }
    void save(SettingsStore&) override {}
};

struct Dialog : ::testing::Test {
    gui::Harness h{800, 600};
    DialogHost host;
    // b.png is there for its tag: "final" is known to the marks but not on a.png, so the dialog
    // offers it.
    void SetUp() override {
        h.set_app(&host);
        host.marks.set("/w/a.png", tagged({"client"}, "old note", 1));
        host.marks.set("/w/b.png", tagged({"final"}));
        host.edit = open_mark_edit(host.marks, {"/w/a.png"});
        h.frames(2);
    }
    // The ids are the path to the item inside the window, outermost first, so an offered tag needs
    // its index and its label. A failed assertion leaves only this function, and the calling test
    // goes on.
    template <class... Ids>
    void click(const Ids&... ids) {
        auto r = testing::drawn_in_window(h, "mark-edit", ids...);
        ASSERT_TRUE(r);
        h.click((r->min_x + r->max_x) / 2, (r->min_y + r->max_y) / 2);
    }
};

TEST_F(Dialog, TypingThenEscapeChangesNothing) {
    // The tags box has the keyboard with its text selected.
    h.key(gui::Key::End);
    // End is handled in a frame of its own and drops the selection. Typed over the selection, ",
    // more" would replace "client".
    h.frame();
    h.type(", more");
    h.frame();
    EXPECT_EQ(host.edit->tags_text, "client, more");
    h.key(gui::Key::Escape);
    h.frames(2);
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(*host.marks.get("/w/a.png"), tagged({"client"}, "old note", 1));
}

TEST_F(Dialog, AnOfferedTagAndSaveApplyToTheItem) {
    click(0, "#final");  // the first offered tag
    h.frame();
    // The click changes only the edit's text; the mark itself changes at Save.
    EXPECT_EQ(host.edit->tags_text, "client, final");
    click("Save");
    h.frame();
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(*host.marks.get("/w/a.png"), tagged({"client", "final"}, "old note", 1));
}

TEST_F(Dialog, CancelLeavesTheMarksAsTheyWere) {
    // Both texts are set directly in the edit, so the test depends on what Cancel does and not on
    // typing.
    host.edit->tags_text = "changed";
    host.edit->note = "changed";
    click("Cancel");
    h.frame();
    EXPECT_FALSE(host.edit);
    EXPECT_EQ(*host.marks.get("/w/a.png"), tagged({"client"}, "old note", 1));
}

// The Colour submenu inside a popup.
struct MenuHost final : gui::Application {
    std::optional<std::uint8_t> current;
    // The outer optional says whether a row was chosen, the inner one which colour. A filled outer
    // with an empty inner is the choice of no colour.
    std::optional<std::optional<std::uint8_t>> chosen;
    bool open = true;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        // The popup is asked for in one frame only. Asked for in each frame, it would open again
        // after a row closes it.
        if (open) ImGui::OpenPopup("menu");
        open = false;
        // The fixed corner at (50, 50) is what the tests reckon their click positions from.
        ImGui::SetNextWindowPos(ImVec2(50, 50));
        if (ImGui::BeginPopup("menu")) {
            if (auto c = colour_menu(current)) chosen = c;
            ImGui::EndPopup();
        }
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

struct ColourMenu : ::testing::Test {
    gui::Harness h{600, 500};
    MenuHost host;
    void SetUp() override {
        h.set_app(&host);
        h.frames(2);
    }
};

TEST_F(ColourMenu, ARowClickChoosesItsColourAndClosesTheMenu) {
    // Rows are 22 high from the popup's padded top: the third is Yellow.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float top = 50 + style.WindowPadding.y;
    // Two rows with their spacing are skipped, then half a row. With a padding of 8 and a spacing
    // of 4 that is 58 + 52 + 11 = 121.
    h.click(50 + style.WindowPadding.x + 60, top + 2 * (22 + style.ItemSpacing.y) + 11);
    ASSERT_TRUE(host.chosen);
    EXPECT_EQ(*host.chosen, std::optional<std::uint8_t>(2));
    // With this flag ImGui ignores the name and looks for any popup, so no window has to be
    // current to work out an id.
    EXPECT_FALSE(ImGui::IsPopupOpen("menu", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(ColourMenu, NoColourIsOnlyOfferedWithACurrentColour) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Below the seven rows and the separator.
    const float below = 50 + style.WindowPadding.y + 7 * (22 + style.ItemSpacing.y) + style.ItemSpacing.y +
                        ImGui::GetFrameHeight() / 2 + 2;
    h.click(50 + style.WindowPadding.x + 40, below);
    EXPECT_FALSE(host.chosen);
    host.current = 4;
    // The first click hit no row and may have closed the popup, so it is asked for again before
    // the same spot is clicked.
    host.open = true;
    h.frames(2);
    h.click(50 + style.WindowPadding.x + 40, below);
    ASSERT_TRUE(host.chosen);
    EXPECT_EQ(*host.chosen, std::optional<std::uint8_t>());
}

TEST(MarksInTheApp, AColourChosenJustBeforeQuittingIsInTheFile) {
    testing::TempFolder temp;
    const std::string file = (temp.path() / "marks").string();
    auto app = App::create(AppStart{});
    // No such file exists yet. The marks still remember the path, which is how the exit below can
    // write to it.
    app->marks = load_marks(file);
    run_files_command(*app, FilesCommand{FilesCode::SetColour, 0, std::uint8_t{3}, 0}, {"/w/a.png", "/w/b.png"});
    EXPECT_EQ(app->marks.get("/w/b.png")->colour, std::optional<std::uint8_t>(3));
    // No frame runs between the command and this call, so a write left for a later frame has to
    // happen here.
    app->exit_hook();
    Marks back = load_marks(file);
    EXPECT_EQ(back.size(), 2u);
    ASSERT_NE(back.get("/w/a.png"), nullptr);
    EXPECT_EQ(back.get("/w/a.png")->colour, std::optional<std::uint8_t>(3));
    run_files_command(*app, FilesCommand{FilesCode::TagsAndNote, 0, std::nullopt, 0}, {"/w/a.png"});
    ASSERT_TRUE(app->places.mark_edit);
    EXPECT_EQ(app->places.mark_edit->paths, (std::vector<std::string>{"/w/a.png"}));
}

}  // namespace
}  // namespace quill
