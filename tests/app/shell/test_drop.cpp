// Dragging items onto folders: the copy-or-move and refusal rules, the
// hint texts, and drops through the headless harness with real drags.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/shell/drop.hpp"
#include "fsys/location.hpp"
#include "gui/harness.hpp"
#include "gui/theme.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// A folder on tmpfs (/dev/shm), removed at the end.
struct ShmFolder {
    fs::path path;
    ShmFolder() {
        path = fs::path("/dev/shm") / ("quill-drop-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::create_directories(path);
    }
    ~ShmFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

std::uint64_t device(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_dev;
}

TEST(DropRules, CopyOrMoveByModifiersAndVolume) {
    ShmFolder shm;
    testing::TempFolder disk;
    if (device(shm.path) == device(disk.path())) QUILL_SKIP_OR_FAIL() << "/dev/shm is on the same device as /tmp";
    fs::create_directories(disk.path() / "a");
    fs::create_directories(disk.path() / "b");
    std::ofstream(shm.path / "x.txt") << "x";
    const std::string on_shm = (shm.path / "x.txt").string();
    const std::string on_disk = (disk.path() / "a").string();
    const std::string disk_target = (disk.path() / "b").string();
    // A target that does not exist yet counts by its nearest existing ancestor.
    const std::string new_target = (disk.path() / "b" / "not" / "yet").string();
    struct Case {
        std::vector<std::string> paths;
        std::string target;
        DropMods mods;
        bool copy;
    } cases[] = {
        {{on_shm}, disk_target, {}, true},                          // another device copies
        {{on_shm}, disk_target, {.shift = true}, false},            // Shift moves
        {{on_shm}, disk_target, {.ctrl = true, .shift = true}, true},  // Ctrl before Shift
        {{on_shm}, disk_target, {.alt = true}, true},
        {{on_disk}, disk_target, {}, false},                        // one device moves
        {{on_disk}, new_target, {}, false},
        {{on_disk}, disk_target, {.ctrl = true}, true},
        {{on_disk, on_shm}, disk_target, {}, true},                 // one item elsewhere decides
        {{}, disk_target, {}, false},
        {{"sftp://me@host/a/x"}, "sftp://me@host/b", {}, false},    // one server moves
        {{"sftp://me@host/a/x"}, "sftp://me@other/b", {}, true},    // another server copies
        {{"sftp://me@host/a/x"}, "sftp://me@host:2222/b", {}, true},  // another port is another server
        {{"sftp://me@host/a/x"}, disk_target, {}, true},            // server to local copies
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop_copies(c.paths, c.target, c.mods), c.copy)
            << (c.paths.empty() ? std::string("(none)") : c.paths.front()) << " -> " << c.target;
    }
}

TEST(DropRules, HintsAndRefusals) {
    struct Case {
        std::vector<std::string> paths;
        std::string target;
        bool copy;
        DropHint hint;
    } cases[] = {
        {{"/d/a/x.txt"}, "/d/a", false, {"Can't move x.txt here", true}},
        {{"/d/a/x.txt"}, "/d/a/", false, {"Can't move x.txt here", true}},
        {{"/d/a/x.txt"}, "/d/a", true, {"Copy x.txt to /d/a  (hold Shift to move)", false}},
        {{"/d/a"}, "/d/a/b", true, {"Can't copy a here", true}},
        {{"/d/a"}, "/d/a", false, {"Can't move a here", true}},
        {{"/d/a"}, "/d/ab", false, {"Move a to /d/ab  (hold Ctrl to copy)", false}},
        {{"/d/a/x", "/d/a/y", "/d/b/z"}, "/d/a", false, {"Move 3 items to /d/a  (hold Ctrl to copy)", false}},
        {{"/d/a/x", "/d/a/y"}, "/d/a", false, {"Can't move 2 items here", true}},
        {{"/"}, "/d", true, {"Can't copy / here", true}},
        {{}, "/d", false, {"Can't move 0 items here", true}},
        {{"sftp://h/a/x"}, "sftp://h/a", false, {"Can't move x here", true}},
        {{"/d/caf\xff"}, "/e", true, {"Copy caf\xEF\xBF\xBD to /e  (hold Shift to move)", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_hint(c.paths, c.target, c.copy), c.hint) << c.hint.text;
    EXPECT_EQ(paths_text({"/a"}), "/a");
    EXPECT_EQ(paths_text({"/a", "/b"}), "/a\n/b");
    EXPECT_EQ(paths_text({}), "");
}

// Items inside an archive always copy out, whatever the keys say, and the
// hint offers no move that would not happen.
TEST(DropRules, ArchiveMembersAlwaysCopy) {
    testing::TempFolder t;
    std::ofstream(t.path() / "pack.zip") << "an archive file";
    const std::string zip = (t.path() / "pack.zip").string();
    const std::vector<std::string> member{zip + "/docs/a.txt"};
    EXPECT_TRUE(drop_copies(member, "/d", {}));
    EXPECT_TRUE(drop_copies(member, "/d", {.shift = true}));
    EXPECT_EQ(drop_hint(member, "/d", drop_copies(member, "/d", {})), (DropHint{"Copy a.txt to /d", false}));
    // The archive file itself is an ordinary file.
    EXPECT_FALSE(drop_copies({zip}, "/d/sub", {}));
    // A folder named like an archive holds ordinary items, moved as they are.
    fs::create_directories(t.path() / "work.zip");
    EXPECT_FALSE(drop_copies({(t.path() / "work.zip" / "a.txt").string()}, "/d", {}));
}

// A target reached through a link or a bind mount into a dragged folder is
// that folder: refused, so a copy never walks into its own output.
TEST(DropRules, TargetsInsideADraggedFolderByAnotherWayAreRefused) {
    testing::TempFolder t;
    const fs::path dragged = t.path() / "work";
    fs::create_directories(dragged / "sub");
    fs::create_directories(t.path() / "other");
    fs::create_directory_symlink(dragged, t.path() / "other" / "link");
    const std::vector<std::string> paths{dragged.string()};
    for (const fs::path& target : {t.path() / "other" / "link", t.path() / "other" / "link" / "sub"}) {
        EXPECT_TRUE(refuses_copy_or_move(paths, target.string(), true)) << target;
        EXPECT_TRUE(drop_hint(paths, target.string(), true).refused) << target;
    }
    EXPECT_FALSE(refuses_copy_or_move(paths, (t.path() / "other").string(), true));
    // A dragged link is the link, not its folder: moving it into the folder is fine.
    EXPECT_FALSE(refuses_copy_or_move({(t.path() / "other" / "link").string()}, (dragged / "sub").string(), false));
    // A bind mount of the dragged folder, where the system lets us make one.
    const fs::path bind = t.path() / "bind";
    fs::create_directories(bind);
    const std::string cmd = "mount --bind '" + dragged.string() + "' '" + bind.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) QUILL_SKIP_OR_FAIL() << "no bind mounts here (needs root and a mount namespace)";
    const bool refused = refuses_copy_or_move(paths, (bind / "sub").string(), true);
    std::system(("umount '" + bind.string() + "'").c_str());
    EXPECT_TRUE(refused);
}

// A drop and a paste answer the same for the same items and target: both
// ask the one rule (refuses_copy_or_move), so the cases where a check by
// spelling alone and one by identity used to disagree agree now.
TEST(DropRules, DropAndPasteAnswerTheSame) {
    testing::TempFolder t;
    const fs::path work = t.path() / "work";
    fs::create_directories(work / "sub/deep");
    fs::create_directories(t.path() / "other");
    fs::create_directory_symlink(work / "sub", t.path() / "to-sub");  // a link to a folder below the source
    fs::create_directory_symlink(work, t.path() / "to-work");
    struct Case {
        std::vector<std::string> paths;
        fs::path target;
        bool copy;
        bool refused;
    };
    const Case cases[] = {
        {{work.string()}, t.path() / "to-sub", true, true},          // only identity catches this
        {{work.string()}, t.path() / "to-sub/deep", true, true},
        {{work.string()}, t.path() / "to-work/new", true, true},     // not made yet, through a link
        {{(work / "sub").string()}, t.path() / "to-work", false, true},  // already there, through a link
        {{(work / "sub").string()}, t.path() / "to-work", true, false},
        {{(t.path() / "to-work/sub").string()}, work, false, true},
        {{work.string()}, t.path() / "other", true, false},
        {{(work / "sub").string()}, t.path() / "other", false, false},
    };
    for (const Case& c : cases) {
        const bool dropped = drop_hint(c.paths, c.target.string(), c.copy).refused;
        const bool pasted = refuses_copy_or_move(c.paths, c.target.string(), c.copy);
        EXPECT_EQ(dropped, c.refused) << c.target;
        EXPECT_EQ(pasted, c.refused) << c.target;
    }
}

// A window with a drag source and folder targets: a folder row inside a
// list whose whole area is a target too, as the file list draws them.
class DropBench final : public gui::Application {
public:
    std::vector<std::string> dragged;
    std::string row_folder, list_folder, other_folder;
    DropMods hold;
    bool drop_claimed = false;
    std::vector<DropRequest> requests;
    bool row_outlined = false;
    ImU32 row_outline_colour = 0;
    bool labelled_source = false;  // the source names what it carries, as the file list does

    void update(gui::Frame&) override {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = hold.ctrl;
        io.KeyShift = hold.shift;
        io.KeyAlt = hold.alt;
        io.KeyMods = (hold.ctrl ? ImGuiKeyModFlags_Ctrl : 0) | (hold.shift ? ImGuiKeyModFlags_Shift : 0) |
                     (hold.alt ? ImGuiKeyModFlags_Alt : 0) | (io.KeySuper ? ImGuiKeyModFlags_Super : 0);
        drop_claimed = false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        ImGui::Button("source", ImVec2(100, 30));
        if (ImGui::BeginDragDropSource(labelled_source ? ImGuiDragDropFlags_SourceNoPreviewTooltip : 0)) {
            set_drag_paths(dragged);
            if (labelled_source) drag_label(items_label(dragged), false);
            else ImGui::TextUnformatted("dragging");
            ImGui::EndDragDropSource();
        }
        ImGui::SetCursorScreenPos(ImVec2(10, 100));
        ImGui::Button("other", ImVec2(200, 30));
        take(drop_target(drop_claimed, Response{.rect = last_item_rect()}, other_folder));
        // The list area (200..360) with a folder row at its top.
        ImGui::SetCursorScreenPos(ImVec2(10, 200));
        ImGui::Button("row", ImVec2(200, 30));
        const Rect row = last_item_rect();
        const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        take(drop_target(drop_claimed, Response{.rect = row}, row_folder));
        const ImDrawList* list = ImGui::GetWindowDrawList();
        row_outlined = list->VtxBuffer.Size > before;
        if (row_outlined) row_outline_colour = list->VtxBuffer[before].col | IM_COL32_A_MASK;  // fringe vertices are clear
        if (!drop_claimed)
            take(drop_target(drop_claimed, Response{.rect = Rect{10, 200, 400, 360}}, list_folder));
        ImGui::End();
    }
    void save(SettingsStore&) override {}

private:
    void take(std::optional<DropRequest> r) {
        if (r) requests.push_back(*r);
    }
};

struct DropHarness : ::testing::Test {
    gui::Harness harness;
    DropBench bench;
    ShmFolder shm;
    testing::TempFolder disk;
    std::string file_on_shm;
    void SetUp() override {
        harness.set_app(&bench);
        std::ofstream(shm.path / "photo.jpg") << "x";
        file_on_shm = (shm.path / "photo.jpg").string();
        fs::create_directories(disk.path() / "list" / "row");
        fs::create_directories(disk.path() / "other");
        bench.row_folder = (disk.path() / "list" / "row").string();
        bench.list_folder = (disk.path() / "list").string();
        bench.other_folder = (disk.path() / "other").string();
        harness.frame();
    }
    void drag_to(float x, float y) { harness.drag(60, 25, x, y); }
    // Presses on the source and moves over (60, 120) to (60, y), holding.
    void hold_over(float y) {
        harness.move_mouse(60, 25);
        harness.frame();
        gui::feed_mouse_button(ImGui::GetIO(), 0, true);
        harness.frame();
        harness.move_mouse(60, 120);
        harness.frame();
        harness.move_mouse(60, y);
        harness.frame();
    }
};

TEST_F(DropHarness, TmpfsToDiskCopiesShiftMovesCtrlShiftCopies) {
    if (device(shm.path) == device(disk.path())) QUILL_SKIP_OR_FAIL() << "/dev/shm is on the same device as /tmp";
    bench.dragged = {file_on_shm};
    struct Case {
        DropMods hold;
        bool copy;
    } cases[] = {{{}, true}, {{.shift = true}, false}, {{.ctrl = true, .shift = true}, true}};
    for (const auto& c : cases) {
        bench.requests.clear();
        bench.hold = c.hold;
        drag_to(60, 115);
        ASSERT_EQ(bench.requests.size(), 1u);
        EXPECT_EQ(bench.requests[0], (DropRequest{{file_on_shm}, bench.other_folder, c.copy}));
    }
}

TEST_F(DropHarness, WithinOneDeviceMoves) {
    const std::string inside = (disk.path() / "other" / "a.txt").string();
    std::ofstream(inside) << "a";
    bench.dragged = {inside};
    drag_to(60, 215);
    ASSERT_EQ(bench.requests.size(), 1u);
    EXPECT_FALSE(bench.requests[0].copy);
}

TEST_F(DropHarness, RowInsideListGivesOneRequestForTheRow) {
    bench.dragged = {file_on_shm};
    drag_to(60, 215);
    ASSERT_EQ(bench.requests.size(), 1u);
    EXPECT_EQ(bench.requests[0].target, bench.row_folder);
    // Below the row, the list's own folder takes it.
    bench.requests.clear();
    drag_to(60, 300);
    ASSERT_EQ(bench.requests.size(), 1u);
    EXPECT_EQ(bench.requests[0].target, bench.list_folder);
}

TEST_F(DropHarness, OntoItselfOrAChildIsRefusedWithMutedOutline) {
    bench.dragged = {bench.list_folder};
    hold_over(215);
    // Over the child row: outlined, and the label says why nothing happens.
    EXPECT_TRUE(bench.row_outlined);
    const Rgba muted = current_palette().muted_title;
    EXPECT_EQ(bench.row_outline_colour, IM_COL32(muted.r, muted.g, muted.b, muted.a));
    const DropHint hint = drop_hint(bench.dragged, bench.row_folder, false);
    EXPECT_TRUE(hint.refused);
    EXPECT_EQ(hint.text, "Can't move list here");
    gui::feed_mouse_button(ImGui::GetIO(), 0, false);
    harness.frames(2);
    EXPECT_TRUE(bench.requests.empty());
}

// The label of what is dragged and the target's hint both follow the
// pointer: each is readable, neither drawn over the other.
TEST_F(DropHarness, TheDraggedItemsLabelAndTheHintDoNotOverlap) {
    bench.dragged = {file_on_shm};
    bench.labelled_source = true;
    hold_over(215);
    const std::vector<gui::DrawnControl> labels = harness.draw_log().from(gui::DrawSource::DragLabels);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, "photo.jpg");
    EXPECT_TRUE(labels[1].text.starts_with("Copy photo.jpg to ") || labels[1].text.starts_with("Move photo.jpg to "))
        << labels[1].text;
    const Rect a = labels[0].rect, b = labels[1].rect;
    const bool apart = a.max_y <= b.min_y || b.max_y <= a.min_y || a.max_x <= b.min_x || b.max_x <= a.min_x;
    EXPECT_TRUE(apart) << a.min_x << "," << a.min_y << "-" << a.max_x << "," << a.max_y << " and " << b.min_x << ","
                       << b.min_y << "-" << b.max_x << "," << b.max_y;
    // Both still start beside the pointer, below it.
    for (const Rect& r : {a, b}) {
        EXPECT_GT(r.min_x, 60.0f);
        EXPECT_GT(r.min_y, 215.0f);
    }
    gui::feed_mouse_button(ImGui::GetIO(), 0, false);
    harness.frames(2);
}

TEST_F(DropHarness, NoDragOfPathsDrawsNothingAndReleaseOutsideGivesNothing) {
    harness.move_mouse(60, 215);
    harness.frame();
    EXPECT_FALSE(bench.row_outlined);
    EXPECT_FALSE(bench.drop_claimed);
    bench.dragged = {file_on_shm};
    drag_to(500, 380);
    EXPECT_TRUE(bench.requests.empty());
}

}  // namespace
}  // namespace quill
