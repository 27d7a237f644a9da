// The preview's arithmetic, and the pane and Quick Look in headless frames
// of the whole application.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/app.hpp"
#include "app/files/listing_support.hpp"
#include "app/frames_until.hpp"
#include "app/preview/preview.hpp"
#include "app/preview/preview_math.hpp"
#include "app/files/preview_pane.hpp"
#include "gui/harness.hpp"
#include "media/picture.hpp"
#include "support/temp_folder.hpp"
#include "../../media/picture_fixtures.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

TEST(PreviewMath, FitNeverEnlarges) {
    // The smaller ratio wins: 400/4000 is 0.1 and 400/3000 about 0.13. For 100 × 80 the ratios are
    // 4 and 5, and the cap of 1 takes over.
    EXPECT_FLOAT_EQ(fit_scale(400, 400, 4000, 3000), 0.1f);
    EXPECT_FLOAT_EQ(fit_scale(400, 400, 100, 80), 1.0f);
    EXPECT_FLOAT_EQ(fit_scale(400, 400, 0, 80), 1.0f);  // a ratio that is no number leaves the other
    // Here both ratios are 0/0, which is NaN; it must not reach the scale, since every position
    // computed from it would be NaN too.
    EXPECT_FALSE(std::isnan(fit_scale(0, 0, 0, 0)));
}

TEST(PreviewMath, WheelZoomKeepsThePointUnderThePointer) {
    const ZoomStep in = zoom_about_pointer(0.5f, 0, 0, 200, std::nullopt, 0, 0);
    // The factor is e to the power of the wheel distance over 200, so equal distances in and out
    // cancel each other.
    EXPECT_NEAR(in.scale, 0.5f * std::exp(1.0f), 1e-5);
    EXPECT_NEAR(zoom_about_pointer(0.5f, 0, 0, -200, std::nullopt, 0, 0).scale, 0.5f / std::exp(1.0f), 1e-5);
    // Both results are clamped: 30 times e^10 stops at 32, and 0.03 divided by e^10 stops at 0.02.
    EXPECT_FLOAT_EQ(zoom_about_pointer(30, 0, 0, 2000, std::nullopt, 0, 0).scale, 32.0f);
    EXPECT_FLOAT_EQ(zoom_about_pointer(0.03f, 0, 0, -2000, std::nullopt, 0, 0).scale, 0.02f);
    // The picture point under (300, 250) stays there.
    const float cx = 200, cy = 200, pan_x = 10, pan_y = -5, scale = 0.4f;
    const float px = 300, py = 250;
    // Undoes the drawing rule, screen = centre + pan + point × scale. Here u = (300 - 210) / 0.4 =
    // 225 and v = (250 - 195) / 0.4 = 137.5.
    const float u = (px - (cx + pan_x)) / scale, v = (py - (cy + pan_y)) / scale;  // picture coordinates
    const ZoomStep z = zoom_about_pointer(scale, pan_x, pan_y, 120, std::pair{px, py}, cx, cy);
    // The new scale is 0.4 × e^0.6, about 0.729, so the pan has to become about -64 across and -50
    // down for the same picture point to land on (300, 250) again.
    EXPECT_NEAR(cx + z.pan_x + u * z.scale, px, 1e-3);
    EXPECT_NEAR(cy + z.pan_y + v * z.scale, py, 1e-3);
}

TEST(PreviewMath, CheckerboardColoursAndCellLimit) {
    const CheckerColours dark = checker_colours(true), light = checker_colours(false);
    EXPECT_EQ(dark.light, (Rgba{0x33, 0x35, 0x39, 255}));
    EXPECT_EQ(dark.dark, (Rgba{0x43, 0x45, 0x4A, 255}));
    EXPECT_EQ(light.light, (Rgba{0xEC, 0xEC, 0xED, 255}));
    EXPECT_EQ(light.dark, (Rgba{0xD5, 0xD7, 0xD9, 255}));
    EXPECT_TRUE(checker_cells_fit(2000, 2000));
    // Ten more in width than the size that still fits is already too much. An empty area is
    // refused as well, so a caller gets no cells to draw for it.
    EXPECT_FALSE(checker_cells_fit(2010, 2000));
    EXPECT_FALSE(checker_cells_fit(0, 10));
}

TEST(PreviewMath, SizesAndTimes) {
    auto [w, h] = quick_look_size(1920, 1080);
    // 1382.4 is 0.72 of the width and 842.4 is 0.78 of the height. For 500 × 400 the same shares
    // give 360 and 312, which are raised to the least size, 420 × 320.
    EXPECT_NEAR(w, 1382.4f, 1e-3);
    EXPECT_NEAR(h, 842.4f, 1e-3);
    EXPECT_EQ(quick_look_size(500, 400), (std::pair{420.0f, 320.0f}));
    EXPECT_FLOAT_EQ(preview_picture_height(300, 600), 330.0f);
    EXPECT_FLOAT_EQ(preview_picture_height(300, 100), 120.0f);
    EXPECT_FLOAT_EQ(preview_picture_height(90, 600), 108.0f);  // raised, then cut
    EXPECT_EQ(sound_time_text(3599), "59:59");
    EXPECT_EQ(sound_time_text(3600), "1:00:00");
    // The fraction is dropped, not rounded, and a negative time reads as zero. Hours appear only
    // from 3600 s on.
    EXPECT_EQ(sound_time_text(65.9), "1:05");
    EXPECT_EQ(sound_time_text(-2), "0:00");
}

// Members are destroyed in reverse order: the application goes first, then the harness, and the
// folder last, so the files stay in place for as long as the application may read them.
struct PreviewFrames : ::testing::Test {
    testing::TempFolder dir;
    gui::Harness harness;
    std::unique_ptr<App> app = App::create(AppStart{});

    void SetUp() override {
        app->switch_workspace(Workspace::Files);
        // Marks the network listing as already begun before the first frame is drawn.
        app->files.network_listing_started = true;
        harness.set_app(app.get());
    }
    template <class F>
    bool frames_until(F done) {
        return testing::frames_until([&] { harness.frames(1); }, done, 4000ms);
    }
    void show_folder(std::size_t items) {
        app->files.go_to(Location::folder(dir.str()));
        // The listing arrives over several frames, so the item count has to match before a test
        // focuses a name. A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(frames_until([&] {
            const Tab& t = app->files.tab();
            return t.reader && t.order.size() == items;
        }));
    }
    // Sets focus and selection straight in the tab, without a click; the preview follows at the
    // next frames.
    void focus(const std::string& name) {
        app->files.tab().focused_name = name;
        app->files.tab().selection = {name};
    }
    const std::string& label() const { return app->preview.shown_label; }
};

TEST_F(PreviewFrames, PaneShowsThePictureWithItsSizeAndFacts) {
    testing::write_flat_png(dir.str() + "/photo.png", 4000, 3000, 3, 8, 120);
    show_folder(1);
    app->files.prefs.preview = true;
    focus("photo.png");
    // Only the start of the label is compared, up to the separator after the size, since what
    // follows it isn't this test's concern.
    ASSERT_TRUE(frames_until([&] { return label().starts_with("4000 × 3000  ·  "); })) << label();
    // The cache is keyed by the full path; peek looks at the entry that the frames have already
    // filled.
    const auto* entry = app->preview.cache.peek(dir.str() + "/photo.png");
    ASSERT_TRUE(entry);
    const auto& pic = std::get<PicturePreview>(entry->content);
    EXPECT_EQ(pic.caption, "RGB, 8-bit");
    EXPECT_TRUE(pic.pixels.empty());  // uploaded once, then freed
    EXPECT_NE(pic.texture, 0u);
}

TEST_F(PreviewFrames, QuickLookZoomsAndSpaceClosesIt) {
    // Small enough that Quick Look takes its least size, 420 × 320, which is checked below against
    // the real window.
    harness.resize(500, 400);
    testing::write_flat_png(dir.str() + "/photo.png", 4000, 3000, 3, 8, 120);
    show_folder(1);
    focus("photo.png");
    app->files.quick_look_open = true;
    ASSERT_TRUE(frames_until([&] { return label().starts_with("4000 × 3000"); }));
    ImGuiWindow* window = nullptr;
    // ImGui takes a window's identity from the part after ###, so the search goes by that ending
    // and holds whatever title stands before it.
    for (ImGuiWindow* w : harness.context()->Windows)
        if (std::string_view(w->Name).ends_with("###quick-look")) window = w;
    ASSERT_TRUE(window);
    EXPECT_FLOAT_EQ(window->Size.x, 420.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 320.0f);
    // Four wheel notches are 200 points: the scale grows by e.
    const PreviewZoom before = app->preview.zoom;
    EXPECT_EQ(before.mode, 0);
    // The wheel acts on what the pointer is over, so the pointer is moved in and given a frame
    // before the wheel turns.
    harness.move_mouse(250, 230);
    harness.frames(1);
    // Kept before zooming, because the label is the only place where the test can read the fitted
    // scale: in mode 0 the zoom is worked out from the window.
    const std::string fitted = label();
    harness.wheel(0, 4);
    harness.frames(1);
    const PreviewZoom after = app->preview.zoom;
    EXPECT_EQ(after.mode, 1);
    // The scale is the last word of the label, in percent. stof reads the number after the last
    // space and stops at whatever follows it; 10 would become 0.1.
    const float fit = std::stof(fitted.substr(fitted.rfind(' ') + 1)) / 100.0f;
    // The label shows a rounded percentage, which can be off by 0.005; the tolerance is just above
    // that.
    EXPECT_NEAR(after.scale / std::exp(1.0f), fit, 0.006f);
    // Space closes it, and the same press doesn't open it again.
    harness.key(gui::Key::Space);
    harness.frames(1);
    EXPECT_FALSE(app->files.quick_look_open);
    // More frames without a key, since a press handled twice would open the window again only in a
    // later frame.
    harness.frames(2);
    EXPECT_FALSE(app->files.quick_look_open);
}

TEST_F(PreviewFrames, TextAndMessages) {
    std::ofstream(dir.str() + "/notes.txt") << "hello\nworld\n";
    // The bytes are no video, so no picture can come of them and the pane has to fall back on its
    // message.
    std::ofstream(dir.str() + "/clip.mp4") << std::string(3000, 'z');
    show_folder(2);
    app->files.prefs.preview = true;
    focus("clip.mp4");
    ASSERT_TRUE(frames_until([&] { return label() == "No picture of this video: the system has no thumbnailer for it"; }))
        << label();
    // The focus moves while the pane still shows the message, so the wait is for the new file's
    // own entry in the cache.
    focus("notes.txt");
    ASSERT_TRUE(frames_until([&] {
        const auto* e = app->preview.cache.peek(dir.str() + "/notes.txt");
        return e && std::holds_alternative<TextPreview>(e->content);
    }));
}

// A kind with no items is left out of the line, and singular or plural is chosen for files and
// folders separately. The byte count stays at 0 as the tally is filled by hand.
TEST(TallyLine, OneFileAndOneFolderReadInTheSingular) {
    const struct {
        std::uint64_t files, folders;
        const char* text;
    } cases[] = {
        {1, 1, "2 selected · 0 B · 1 file, 1 folder"},
        {1, 0, "1 selected · 0 B · 1 file"},
        {0, 1, "1 selected · 0 B · 1 folder"},
        {2, 3, "5 selected · 0 B · 2 files, 3 folders"},
    };
    for (const auto& c : cases) {
        Tally t;
        t.files = c.files;
        t.folders = c.folders;
        t.selected = c.files + c.folders;
        EXPECT_EQ(tally_line(t), c.text);
    }
}

TEST_F(PreviewFrames, TallyCountsTheSelectionByKind) {
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) testing::write_file(dir.path() / n, 100);
    std::filesystem::create_directories(dir.path() / "f1");
    std::filesystem::create_directories(dir.path() / "f2");
    show_folder(5);
    Tab& tab = app->files.tab();
    tab.selection = {"a.jpg", "b.jpg", "c.jpg", "f1", "f2"};
    // The folder sizes are put in by hand, so the tally finds them at once and no folder has to be
    // measured.
    tab.folder_sizes = std::pair{std::uintptr_t{1}, FolderSizes{{"f1", {1000, 3}}, {"f2", {24, 1}}}};
    const Tally t = selection_tally(tab);
    // Three files of 100 bytes and folders of 1000 and 24 bytes make 1324 bytes, shown as 1.3 KB.
    EXPECT_EQ(tally_line(t), "5 selected · 1.3 KB · 3 files, 2 folders");
    ASSERT_EQ(t.kinds.size(), 2u);
    EXPECT_EQ(t.kinds[0].kind, "JPG image");
    EXPECT_EQ(t.kinds[0].count, 3u);
    EXPECT_EQ(t.kinds[1].kind, "Folder");
    // The sum of both folders, 1000 + 24, taken from the sizes given above and not from the empty
    // folders on disk.
    EXPECT_EQ(t.kinds[1].bytes, 1024u);
    // Clicking the kind row walks through its items and back to the first.
    std::optional<std::string> focused;
    std::vector<std::string> seen;
    // Starts with nothing focused, which gives the first item; the fourth call goes past the third
    // item and wraps round.
    for (int i = 0; i < 4; ++i) {
        focused = next_in_kind(t.kinds[0], focused);
        seen.push_back(*focused);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "a.jpg"}));
    // Hidden by the filter: counted in the number only.
    tab.order.clear();
    // The five names are still selected, but without rows in the order they have neither kind nor
    // size. With both counts at zero the line says "0 files" and no word of folders.
    EXPECT_EQ(tally_line(selection_tally(tab)), "5 selected · 0 B · 0 files");
}

}  // namespace
}  // namespace quill
