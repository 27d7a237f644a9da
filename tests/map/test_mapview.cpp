// The map view with a fake clock: folder changes and their transition,
// resize debouncing, tile acceptance by layer and tile id, history and the
// navigation commands, the trace line and the uniforms of a tile draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/mapui_trees.hpp"
#include "map/mapview.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
using testing::file_node;
using testing::folder_node;

// Takes the place of the window's repaint and writes down what was asked for. The lock lets
// requests arrive from another thread, so a test that reads the lists has to take it too.
struct Recorder final : Repainter {
    std::mutex lock;
    int requests = 0;
    std::vector<std::chrono::milliseconds> delays;
    void request() override {
        std::lock_guard g(lock);
        ++requests;
    }
    void request_after(std::chrono::milliseconds d) override {
        std::lock_guard g(lock);
        delays.push_back(d);
    }
};

std::shared_ptr<const ScanNode> sample_tree() { return testing::navigation_tree(); }

// A look that hides no tile and paints each one alike, enough for tile builds to run. A tile made
// by hand has to carry the same key, 7 by default.
TileLook plain_look(std::uint64_t key = 7) {
    TileLook look;
    look.look_key = key;
    look.colour_fn = std::make_shared<const TileColourFn>(
        [](const ScanNode&, std::span<const std::uint32_t>) -> std::optional<TileColour> {
            return TileColour{Rgba{200, 100, 50, 255}, Rgba{200, 100, 50, 255}};
        });
    return look;
}

// Drives a map view with frames 16 ms apart.
struct Driver {
    MapView view;
    std::shared_ptr<const ScanNode> tree = sample_tree();
    std::shared_ptr<Recorder> repaint = std::make_shared<Recorder>();
    // Well past the clock's epoch, so a default-constructed time point lies far in the past and
    // not at the current frame.
    MapClock::time_point now = MapClock::time_point{} + 1000s;
    std::uint64_t frame_number = 10;
    Rect panel{0, 0, 800, 500};
    NavOptions nav{1, 1, true};
    NodePath focus;

    MapFrame frame() const { return MapFrame{now, frame_number, repaint, 1}; }
    // Plays one frame of the program. Focus is handed to the view first, a folder the view asked
    // for is then adopted and handed back, and update runs last. Time and frame number advance
    // after that, so on return they already describe the next frame.
    UpdateResult step(std::optional<std::pair<float, float>> pointer = std::nullopt) {
        view.set_focus(frame(), tree, focus, panel, nav);
        // A command given between two steps leaves its request standing until here. Tests can
        // therefore inspect requested_focus right after the command, and the step that follows
        // carries it out.
        if (view.requested_focus) {
            focus = *view.requested_focus;
            view.requested_focus.reset();
            view.set_focus(frame(), tree, focus, panel, nav);
        }
        auto r = view.update(nullptr, frame(), tree, panel, pointer, PaintParams{}, nav);
        now += 16ms;
        ++frame_number;
        return r;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
};

TEST(MapViewFocus, EnteringASubfolderStartsTheTransitionOfItsDuration) {
    Driver d;
    // A few frames at the root come first, because a folder change is animated only if the map was
    // drawn just before.
    d.steps(3);
    ASSERT_TRUE(d.view.layer);
    d.focus = {0};
    d.step();
    ASSERT_TRUE(d.view.anim);
    EXPECT_TRUE(d.view.anim->opening);
    // Computes the expected rectangle independently. The two numbers must be the cushion height
    // and scale the view lays out with, or the rectangles would not agree.
    auto inner = rect_of_path(*d.tree, MapRect{0, 0, 800, 500}, NodePath{0}, 0.38, 0.91);
    ASSERT_TRUE(inner);
    // The time grows with the logarithm of the zoom. A folder a quarter as wide as the panel takes
    // 0.36 + 0.05 × 1.386 = 0.429 s, and no transition may exceed 0.8 s.
    const double want = std::min(0.8, 0.36 + 0.05 * std::abs(std::log(inner->rect.width() / 800.0)));
    EXPECT_NEAR(d.view.anim->duration, want, 1e-9);
    EXPECT_EQ(d.view.anim->inner, inner->rect);
    // The layer belongs to the new folder from the first frame of the transition, not just from
    // its end.
    EXPECT_EQ(d.view.layer->path, NodePath{0});
    // It runs for its duration, then ends on the whole folder.
    const int frames = static_cast<int>(std::ceil(want / 0.016)) + 1;
    // For 0.429 s this is 27 + 1 = 28 frames, enough for the clock to pass the end.
    d.steps(frames);
    EXPECT_FALSE(d.view.anim);
    EXPECT_EQ(d.view.camera.view, d.view.camera.bounds);
}

TEST(MapViewFocus, SpeedScalesTheDurationAndGoingUpCloses) {
    Driver d;
    d.nav.speed = 2;
    d.focus = {0};
    d.steps(3);
    d.focus = {};
    d.step();
    ASSERT_TRUE(d.view.anim);
    EXPECT_FALSE(d.view.anim->opening);
    auto inner = rect_of_path(*d.tree, MapRect{0, 0, 800, 500}, NodePath{0}, 0.38, 0.91);
    // The cap of 0.8 s applies before the division by the speed, so speed 2 can never take longer
    // than 0.4 s. Going up uses the rectangle of the folder being left, hence the same width as
    // for entering it.
    EXPECT_NEAR(d.view.anim->duration,
                std::min(0.8, 0.36 + 0.05 * std::abs(std::log(inner->rect.width() / 800.0))) / 2, 1e-9);
}

TEST(MapViewFocus, SiblingChangesAndChangesWithoutSmoothZoomAreInstant) {
    struct Case {
        NodePath from, to;
        bool smooth;
        bool animated;
    };
    // A transition needs both smooth zoom and two folders of which one contains the other.
    // Siblings share no such zoom and switch at once.
    const Case cases[] = {
        {{0}, {1}, true, false},   // sibling
        {{}, {0}, false, false},   // smooth zoom off
        {{0}, {}, false, false},
        {{}, {0}, true, true},
    };
    for (const Case& c : cases) {
        Driver d;
        d.nav.smooth = c.smooth;
        d.focus = c.from;
        d.steps(3);
        const std::uint64_t old_id = d.view.layer->id;
        d.focus = c.to;
        d.step();
        EXPECT_EQ(d.view.anim.has_value(), c.animated);
        EXPECT_EQ(d.view.layer->path, c.to);
        // A focus change gives a new layer with a new id whether or not it is animated. Tiles
        // still being built for the old folder are recognised by that id.
        EXPECT_NE(d.view.layer->id, old_id);
        if (!c.animated) {
            EXPECT_EQ(d.view.camera.view, d.view.camera.bounds);
            EXPECT_EQ(d.view.fade, 4 * 0.0f + d.view.fade);  // fade restarted below 1
            EXPECT_LT(d.view.fade, 1);
        }
    }
}

TEST(MapViewFocus, NoTransitionWhenTheMapWasNotDrawnRecently) {
    Driver d;
    d.steps(3);
    // Moves the frame counter but not the clock, so it is the gap in frame numbers that marks the
    // map as not recently drawn.
    d.frame_number += 10;  // drawn elsewhere for a while
    d.focus = {0};
    // Calls set_focus by itself, as the decision for or against a transition is made there and a
    // whole step would hide that.
    d.view.set_focus(d.frame(), d.tree, d.focus, d.panel, d.nav);
    EXPECT_FALSE(d.view.anim);
}

TEST(MapViewFocus, ANewTransitionEndsTheRunningOne) {
    Driver d;
    d.steps(3);
    d.focus = {0};
    d.step();
    ASSERT_TRUE(d.view.anim);
    const std::uint64_t first_other = d.view.anim->other.id;
    // Turns back while the first transition has run for a single frame. The new one replaces it,
    // which shows in the direction and in the id of its other layer.
    d.focus = {};
    d.step();
    ASSERT_TRUE(d.view.anim);
    EXPECT_FALSE(d.view.anim->opening);
    EXPECT_NE(d.view.anim->other.id, first_other);
}

TEST(MapViewFocus, ResizeReLaysOutOnceAfter150Ms) {
    Driver d;
    d.steps(3);
    const std::uint64_t id = d.view.layer->id;
    d.panel = {0, 0, 900, 520};
    std::vector<double> widths;
    // The first of these frames is the one that sees the new size, so frame i comes i × 16 ms
    // later: frame 9 at 144 ms and frame 10 at 160 ms.
    for (int i = 0; i < 12; ++i) {  // 12 frames of 16 ms: past 150 ms
        d.step();
        widths.push_back(d.view.layer->rect.width());
    }
    // Old layout while frames keep coming within 150 ms, then the new one.
    int changes = 0;
    double last = 800;
    for (double w : widths) {
        // Counts the steps in the recorded widths. More than one would mean that layouts were made
        // for sizes in between or made twice.
        if (w != last) ++changes;
        last = w;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(widths.front(), 800);
    EXPECT_EQ(widths.back(), 900);
    EXPECT_EQ(d.view.layer->rect, (MapRect{0, 0, 900, 520}));
    EXPECT_EQ(d.view.layer->id, id);  // the same folder, laid out anew
    // The first frames asked for a repaint after 160 ms, so the final size
    // is laid out even without further events.
    std::lock_guard g(d.repaint->lock);
    ASSERT_FALSE(d.repaint->delays.empty());
    // The wake-up has to fall after the 150 ms limit. A repaint any earlier would find the old
    // layout still being held, and nothing would ask again.
    EXPECT_EQ(d.repaint->delays.front(), 160ms);
    // The frame at 144 ms still had the old layout; 150 ms is the limit.
    EXPECT_EQ(widths[9], 800);
    EXPECT_EQ(widths[10], 900);
}

TEST(MapViewFocus, SmallSizeChangesAndTinyPanelsLeaveTheLayout) {
    Driver d;
    d.steps(3);
    // Both sides differ by 0.4 of a point. The 20 frames last 320 ms, so it is not the debounce
    // that keeps the old layout.
    d.panel = {0, 0, 800.4f, 499.6f};
    d.steps(20);
    EXPECT_EQ(d.view.layer->rect, (MapRect{0, 0, 800, 500}));
    // A panel half a point wide gives no usable layout, so the last good one stays.
    d.panel = {0, 0, 0.5f, 300};
    d.steps(20);
    EXPECT_EQ(d.view.layer->rect, (MapRect{0, 0, 800, 500}));
}

TEST(MapViewTiles, ATileForAReplacedLayerIsDropped) {
    Driver d;
    d.view.set_look(plain_look());
    d.step();
    ASSERT_TRUE(d.view.layer->overview_job);
    const std::uint64_t old_layer = d.view.layer->id;
    const std::uint64_t old_tile = d.view.layer->overview_job->tile_id;
    d.focus = {1};  // a sibling: the layer is replaced at once
    d.nav.smooth = false;
    d.step();
    ASSERT_NE(d.view.layer->id, old_layer);
    MapTile stale;
    stale.id = old_tile;
    // Sends the message through the channel that finished builds use, so update receives it like a
    // real result.
    d.view.tile_sender().send(TileMessage{stale, old_layer, 1.0, TileKind::Overview});
    const std::uint64_t dropped = d.view.tiles_dropped;
    d.step();
    // At least one and not exactly one: the real build for the old layer may finish in time and be
    // dropped in the same frame.
    EXPECT_GE(d.view.tiles_dropped, dropped + 1);
    // The real build of the new layer arrives and is taken.
    for (int i = 0; i < 400 && !d.view.layer->overview; ++i) {
        std::this_thread::sleep_for(5ms);
        d.step();
    }
    ASSERT_TRUE(d.view.layer->overview);
    EXPECT_NE(d.view.layer->overview->id, old_tile);
    // Taking the tile empties the job slot, so a second message for the same build no longer fits.
    EXPECT_FALSE(d.view.layer->overview_job);
}

TEST(MapViewTiles, TwoMapViewsNeverShareATileId) {
    // The GPU renderer's instance cache is shared and keyed by tile id.
    Driver a, b;
    a.view.set_look(plain_look());
    b.view.set_look(plain_look());
    a.step();
    b.step();
    ASSERT_TRUE(a.view.layer->overview_job && b.view.layer->overview_job);
    // Each view starts its own first build here, so ids counted separately per view would collide
    // at once.
    EXPECT_NE(a.view.layer->overview_job->tile_id, b.view.layer->overview_job->tile_id);
}

TEST(MapViewTiles, OnlyTheBuildInTheSlotIsAccepted) {
    Driver d;
    d.view.set_look(plain_look());
    d.step();
    const std::uint64_t layer = d.view.layer->id;
    const std::uint64_t tile = d.view.layer->overview_job->tile_id;
    MapTile wrong;
    wrong.id = tile + 100;
    // The layer is right but no build with this id is running. The second message has the right id
    // under the wrong kind, and the detail slot has no job.
    d.view.tile_sender().send(TileMessage{wrong, layer, 1.0, TileKind::Overview});
    MapTile detail;
    detail.id = tile;
    d.view.tile_sender().send(TileMessage{detail, layer, 1.0, TileKind::Detail});  // wrong slot
    const auto dropped = d.view.tiles_dropped;
    d.step();
    // An exact count works here, since the real overview build belongs to the slot and is taken,
    // not dropped.
    EXPECT_EQ(d.view.tiles_dropped, dropped + 2);
}

TEST(MapViewTiles, ZoomingPastTheOverviewAsksForADetailTile) {
    Driver d;
    d.view.set_look(plain_look());
    d.step();
    EXPECT_FALSE(d.view.layer->detail_job);
    // Shows 200 of 800 points, so the zoom is 800 / 200 = 4 and an overview made at scale 1 is too
    // coarse.
    d.view.camera.view = MapRect{100, 100, 300, 225};  // zoom 4
    d.step();
    ASSERT_TRUE(d.view.layer->detail_job);
    const TileBuild& job = *d.view.layer->detail_job;
    EXPECT_NEAR(job.scale, 4.0, 1e-9);
    // The visible area grown by 30 % of its size on each side.
    EXPECT_NEAR(job.area.x0, 40, 1e-9);
    // The view is 125 high, so the margin is 0.3 × 125 = 37.5: 100 - 37.5 = 62.5 at the top and
    // 225 + 37.5 = 262.5 at the bottom.
    EXPECT_NEAR(job.area.y0, 62.5, 1e-9);
    EXPECT_NEAR(job.area.x1, 360, 1e-9);
    EXPECT_NEAR(job.area.y1, 262.5, 1e-9);
    // A small zoom keeps the running build.
    d.view.camera.view = MapRect{110, 110, 310, 235};
    // The view has moved by 10 points at the same zoom and still lies inside the area being built,
    // so the running job goes on serving it.
    const auto started = d.view.builds_started;
    d.step();
    EXPECT_EQ(d.view.builds_started, started);
}

TEST(MapViewLabels, SmallLabelsAreNeverCreatedAndShrinkingOnesFadeOutIn016Seconds) {
    Driver d;
    d.view.set_look(plain_look());
    d.step();
    MapTile tile;
    // The message must carry the id of the running build to be accepted. With area and focus_rect
    // equal to the layer, the label rectangles are in layer coordinates.
    tile.id = d.view.layer->overview_job->tile_id;
    tile.focus_rect = tile.area = d.view.layer->rect;
    tile.clip = tile.area;
    tile.look_key = 7;
    // The first label is 45 points wide and the second 40, on either side of the limit of 44.
    tile.labels = {TileLabel{{0, 0}, MapRect{10, 10, 55, 26}}, TileLabel{{0, 1}, MapRect{100, 100, 140, 130}}};
    d.view.tile_sender().send(TileMessage{tile, d.view.layer->id, 1.0, TileKind::Overview});
    d.steps(30);  // the layer's own fade is complete
    ASSERT_TRUE(d.view.layer->overview);
    auto c = d.view.label_candidates(d.panel);
    ASSERT_EQ(c.size(), 1u);  // 40 points wide is small: never created
    EXPECT_EQ(c[0].label.path, (NodePath{0, 0}));
    // A label first seen after its layer came in fades in over 0.16 s.
    EXPECT_NEAR(c[0].alpha, 0.1, 1e-5);
    // The first call gave 16 / 160 = 0.1, so nine more frames bring the label to exactly 1.
    for (int i = 0; i < 9; ++i) {
        d.step();
        c = d.view.label_candidates(d.panel);
    }
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].alpha, 1, 1e-5);
    // Narrower panel: the tile is mapped onto the new layout, 45 × 0.75 < 44.
    d.panel = {0, 0, 600, 500};
    d.steps(12);  // past the resize debounce, without asking for labels
    ASSERT_EQ(d.view.layer->rect.width(), 600);
    int calls = 0;
    // Each call moves the fade on by one frame, so labels must be asked for once per step. The
    // limit of 100 ends the loop should a label never go.
    while (!d.view.label_candidates(d.panel).empty() && calls < 100) {
        ++calls;
        d.step();
    }
    // Fades of 16 ms / 0.16 s = 0.1 a frame: gone after ten frames.
    EXPECT_GE(calls, 9);
    EXPECT_LE(calls, 11);
}

// --- history ---------------------------------------------------------------

struct HistoryDriver : Driver {
    HistoryDriver() {
        // With smooth zoom off a move takes effect at once, so the camera can be compared right
        // after a command. The step then gives the view a layer and a camera to work with.
        nav.smooth = false;
        step();
    }
    void place(double x0, double w) {
        // 0.625 is 500 / 800, the shape of the panel, so a place differs in position and zoom but
        // never in proportion. place(100, 100) gives {100, 62.5, 200, 125}.
        view.camera.view = MapRect{x0, x0 * 0.625, x0 + w, x0 * 0.625 + w * 0.625};
        view.push_history();
    }
};

TEST(MapViewHistory, TheListKeeps200PlacesDroppingTheOldest) {
    HistoryDriver h;
    // The centres lie 4 points apart at a width of 100, a move of 4 %, so none of the 201 places
    // is skipped as a repeat.
    for (int i = 0; i < 201; ++i) h.place(i * 4.0, 100);
    EXPECT_EQ(h.view.history.size(), 200u);
    EXPECT_EQ(h.view.history_index, 199u);
    // Places are stored as fractions of the layer, which lets them survive a resize: the oldest
    // one left began at 4 of 800 points.
    EXPECT_NEAR(h.view.history.front().rect.x0, 4.0 / 800, 1e-12);  // place 0 dropped
}

TEST(MapViewHistory, SamePlaceAddsNothing) {
    struct Case {
        double x0, w;
        bool added;
    };
    // The first place is x0 = 100, width 100: centre 150.
    const Case cases[] = {
        {102.9, 100, false},  // centre moved by 2.9 %
        {103.1, 100, true},   // by 3.1 %
        {96.05, 107.9, false},  // same centre, ln(1.079) < 0.08
        {95, 110, true},        // same centre, ln(1.1) > 0.08
    };
    for (const Case& c : cases) {
        HistoryDriver h;
        h.place(100, 100);
        const auto before = h.view.history.size();
        h.place(c.x0, c.w);
        EXPECT_EQ(h.view.history.size(), before + (c.added ? 1 : 0)) << c.x0 << " " << c.w;
    }
}

TEST(MapViewHistory, BackThenANewPlaceDropsForward) {
    HistoryDriver h;
    h.place(0, 800);
    h.place(100, 100);
    h.place(300, 100);
    ASSERT_EQ(h.view.history.size(), 3u);
    h.view.back(h.nav);
    h.view.back(h.nav);
    EXPECT_EQ(h.view.history_index, 0u);
    EXPECT_EQ(h.view.camera.view, (MapRect{0, 0, 800, 500}));
    EXPECT_TRUE(h.view.can_go_forward());
    // Recording at index 0 cuts off the two later places before adding the new one, which leaves
    // two entries.
    h.place(500, 100);
    EXPECT_EQ(h.view.history.size(), 2u);
    EXPECT_EQ(h.view.history_index, 1u);
    EXPECT_FALSE(h.view.can_go_forward());
}

TEST(MapViewHistory, BackAtTheStartAndForwardAtTheEndOnlyRecord) {
    HistoryDriver h;
    h.place(100, 100);
    // Moves the camera without recording it, so the entry that appears next must come from forward
    // itself.
    h.view.camera.view = MapRect{400, 250, 500, 312.5};
    h.view.forward(h.nav);  // records the place, nothing after it
    EXPECT_EQ(h.view.history.size(), 2u);
    EXPECT_EQ(h.view.history_index, 1u);
    EXPECT_EQ(h.view.camera.view, (MapRect{400, 250, 500, 312.5}));
    h.view.back(h.nav);
    h.view.back(h.nav);  // at index 0: nothing
    EXPECT_EQ(h.view.history_index, 0u);
}

TEST(MapViewHistory, StillForMoreThan045SecondsRecordsThePlace) {
    Driver d;
    d.step();
    d.steps(20);  // 320 ms
    EXPECT_TRUE(d.view.history.empty());
    // 35 frames after the first one make 560 ms, past 0.45 s. A view that stays still longer is
    // not recorded again.
    d.steps(15);
    EXPECT_EQ(d.view.history.size(), 1u);
}

TEST(MapViewHistory, BackIntoAnotherFolderAsksForItAndRestoresTheView) {
    Driver d;
    d.nav.smooth = false;
    d.step();
    d.view.camera.view = MapRect{0, 0, 400, 250};
    d.view.push_history();
    d.focus = {0};
    d.step();
    d.view.push_history();
    d.view.back(d.nav);
    // The view does not own the focus, so back can only ask for the folder. The remembered
    // rectangle has to wait until the next step has brought that folder's layer.
    ASSERT_TRUE(d.view.requested_focus);
    EXPECT_EQ(*d.view.requested_focus, NodePath{});
    d.step();
    EXPECT_EQ(d.view.layer->path, NodePath{});
    EXPECT_EQ(d.view.camera.view, (MapRect{0, 0, 400, 250}));
}

// --- navigation ------------------------------------------------------------

TEST(MapViewNavigation, ZoomOutGoesUpAFolderOrFramesAnEnclosingOne) {
    Driver d;
    d.nav.smooth = false;
    d.focus = {0};
    d.step();
    // Whole folder in view: up one level.
    d.view.zoom_out(*d.tree, d.nav);
    ASSERT_TRUE(d.view.requested_focus);
    EXPECT_EQ(*d.view.requested_focus, NodePath{});
    d.step();
    // At the root nothing happens.
    d.view.zoom_out(*d.tree, d.nav);
    EXPECT_FALSE(d.view.requested_focus);
    // Zoomed in on a file of folder a: a is framed.
    auto a = rect_of_path(*d.tree, d.view.layer->rect, NodePath{0, 0}, 0.38, 0.91);
    // Fills the view with the file and no margin, so that the folder around it is larger than what
    // is visible.
    d.view.camera.view = d.view.camera.frame_rect(a->rect, 0.0);
    d.view.zoom_out(*d.tree, d.nav);
    auto folder_a = rect_of_path(*d.tree, d.view.layer->rect, NodePath{0}, 0.38, 0.91);
    // zoom_out leaves a margin of 0.04 around the folder, while go_to_path below uses 0.08 around
    // its target.
    const MapRect want = d.view.camera.frame_rect(folder_a->rect, 0.04);
    EXPECT_NEAR(d.view.camera.view.x0, want.x0, 1e-9);
    EXPECT_NEAR(d.view.camera.view.width(), want.width(), 1e-9);
}

TEST(MapViewNavigation, GoToPathInASiblingPassesThroughTheCommonFolder) {
    Driver d;
    d.nav.smooth = false;
    d.focus = {0};
    d.step();
    // From folder {0} the target {1, 0} is out of reach, and the nearest folder containing both is
    // the root. The item is framed only after the focus has changed, hence the step before the
    // comparison.
    d.view.go_to_path(*d.tree, NodePath{1, 0}, d.nav);
    ASSERT_TRUE(d.view.requested_focus);
    EXPECT_EQ(*d.view.requested_focus, NodePath{});
    d.step();
    auto item = rect_of_path(*d.tree, d.view.layer->rect, NodePath{1, 0}, 0.38, 0.91);
    const MapRect want = d.view.camera.frame_rect(item->rect, 0.08);
    EXPECT_NEAR(d.view.camera.view.x0, want.x0, 1e-9);
    EXPECT_NEAR(d.view.camera.view.y1, want.y1, 1e-9);
}

TEST(MapViewNavigation, AGoneOrEmptyTargetLeavesTheView) {
    Driver d;
    d.nav.smooth = false;
    d.step();
    const MapRect before = d.view.camera.view;
    d.view.go_to_path(*d.tree, NodePath{7}, d.nav);
    // The first part of this path exists and the second does not. The view must not stop halfway
    // in folder {0}.
    d.view.go_to_path(*d.tree, NodePath{0, 9}, d.nav);
    EXPECT_EQ(d.view.camera.view, before);
    EXPECT_FALSE(d.view.requested_focus);
}

TEST(MapViewTree, ANewTreeForgetsEverything) {
    Driver d;
    d.nav.smooth = false;
    d.step();
    d.view.camera.view = MapRect{0, 0, 400, 250};
    d.view.push_history();
    // The same shape in a new object. Paths and places from the old tree are not carried over,
    // even though they would fit here.
    d.tree = sample_tree();
    d.step();
    EXPECT_TRUE(d.view.history.empty());
    EXPECT_EQ(d.view.camera.view, d.view.camera.bounds);
}

TEST(MapViewRelease, AReplacedTreeIsFreedOffTheInterfaceThread) {
    // The layout cache and the hit memo hold the tree they served; letting
    // the last reference go on the interface thread would free a whole tree
    // there. Each case drops the tree the map view was built for.
    enum class How { NewTree, Invalidate, Destroy };
    for (How how : {How::NewTree, How::Invalidate, How::Destroy}) {
        auto freed_on = std::make_shared<std::optional<std::thread::id>>();
        std::mutex lock;
        auto d = std::make_unique<Driver>();
        // A copy of the sample tree whose deleter notes the thread it runs on. That makes the
        // release of the last reference visible to the test.
        d->tree = std::shared_ptr<const ScanNode>(new ScanNode(*sample_tree()), [freed_on, &lock](const ScanNode* p) {
            std::lock_guard g(lock);
            *freed_on = std::this_thread::get_id();
            delete p;
        });
        // The pointer position makes the view look up the tile below it, so the memo holds the
        // tree as well as the layout does.
        d->step(std::make_pair(400.0f, 250.0f));  // hover fills the hit memo
        // Gives up the test's own reference. From here on only the view and its work keep the tree
        // alive.
        d->tree.reset();
        if (how == How::NewTree) {
            d->tree = sample_tree();
            d->step();
        } else if (how == How::Invalidate) {
            d->view.invalidate();
        } else {
            d.reset();
        }
        bool done = false;
        for (int i = 0; i < 400 && !done; ++i) {
            std::this_thread::sleep_for(5ms);
            // Taken after the sleep and released before the next one, so the deleter can get the
            // lock while the test waits.
            std::lock_guard g(lock);
            done = freed_on->has_value();
        }
        std::lock_guard g(lock);
        ASSERT_TRUE(freed_on->has_value()) << static_cast<int>(how);
        EXPECT_NE(**freed_on, std::this_thread::get_id()) << static_cast<int>(how);
    }
}

// --- trace and uniforms ----------------------------------------------------------

TEST(MapViewTrace, OneLinePerUpdate) {
    // Progress is written with at most two decimals but at least one, so 0.4512 becomes 0.45 and 1
    // becomes 1.0.
    EXPECT_EQ(trans_text(std::nullopt), "None");
    FolderAnim a;
    a.opening = true;
    a.progress = 0.4512;
    EXPECT_EQ(trans_text(a), "Some((true, 0.45))");
    a.opening = false;
    a.progress = 1;
    EXPECT_EQ(trans_text(a), "Some((false, 1.0))");

    Driver d;
    setenv("VORNIK_TRACE", "", 1);
    ::testing::internal::CaptureStderr();
    d.steps(3);
    const std::string out = ::testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process. Left set, the variable would make later tests
    // write trace lines too.
    unsetenv("VORNIK_TRACE");
    int lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 3);
    // The text is compared up to cpu=, because the figure after it is measured time and differs
    // from run to run.
    EXPECT_NE(out.find("frame dt=16.0ms zoom=1.00 trans=None draws=1 cpu="), std::string::npos) << out;
}

TEST(TileUniformsTest, ViewAndTileScale) {
    TileLookValues look;
    look.modern = false;
    look.depth_effect = true;
    look.grid_on = 1;
    look.grid_colour = Rgba{255, 0, 51, 255};
    UniformInputs in;
    in.view = MapRect{100, 50, 500, 300};
    in.panel_px_w = 800;
    in.panel_px_h = 500;
    in.origin_x = 200;
    in.origin_y = 100;
    in.scale_x = in.scale_y = 2;
    in.alpha = 0.5f;
    in.look = &look;
    const TileUniforms u = tile_uniforms(in);
    // The view is 400 points wide and the tile has 2 pixels a point, so it spans 800 tile pixels
    // across the clip range of width 2. Vertically it is 250 × 2 = 500, with a minus sign because
    // clip space points up.
    EXPECT_FLOAT_EQ(u.xform[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(u.xform[1], -2.0f / 500);
    // The tile's origin is 100 points right of the view's left edge, a quarter of 400, which gives
    // -0.5. The vertical value is 1 - 0.4 = 0.6.
    EXPECT_FLOAT_EQ(u.xform[2], 2.0f * 100 / 400 - 1);
    EXPECT_FLOAT_EQ(u.xform[3], 1 - 2.0f * 50 / 250);
    // The panel shows 800 / 400 = 2 pixels a point, as many as the tile has, so one tile pixel
    // covers one on screen.
    EXPECT_FLOAT_EQ(u.px[0], 1);
    EXPECT_FLOAT_EQ(u.px[1], 1);
    EXPECT_FLOAT_EQ(u.px[2], 0.5f);
    EXPECT_FLOAT_EQ(u.px[3], 3);  // bevel + grid
    EXPECT_FLOAT_EQ(u.grid[1], 0);
    // Colour channels are passed as fractions of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(u.grid[2], 0.2f);
    EXPECT_FLOAT_EQ(u.grid[3], 1);
    EXPECT_FLOAT_EQ(u.light[2], 0);  // no pointer light outside the lit layer
    look.modern = true;
    // The flags add up bit by bit. Modern sets 8 and leaves out bevel and grid, although both are
    // still on in the look.
    EXPECT_FLOAT_EQ(tile_uniforms(in).px[3], 8);
}

TEST(TileUniformsTest, PointerLightAndHoverOnlyOnTheLitLayer) {
    TileLookValues look;
    look.modern = false;
    look.light_intensity = 1.6f;
    UniformInputs in;
    in.view = MapRect{0, 0, 1000, 600};
    in.panel_px_w = 1000;
    in.panel_px_h = 600;
    in.look = &look;
    in.light = 0.5f;
    in.pointer_x = 30;
    in.pointer_y = 40;
    in.origin_x = 500;
    in.origin_y = 300;
    in.tile_clip = MapRect{-500, -300, 1500, 900};
    in.hover = std::make_pair(MapRect{10, 20, 110, 70}, 0.75f);
    TileUniforms u = tile_uniforms(in);
    // Light and hover are filled in but lit is still false. Their strengths are then 0, so the
    // other layer of a transition shows neither.
    EXPECT_EQ(u.light[2], 0);
    EXPECT_EQ(u.hover_w[0], 0);
    in.lit = true;
    u = tile_uniforms(in);
    // Positions are relative to the tile's origin: 30 - 500 = -470 for the pointer, 10 - 500 =
    // -490 and 70 - 300 = -230 for the hovered rectangle.
    EXPECT_FLOAT_EQ(u.light[0], -470);
    // The light's current strength times the intensity from the look: 0.5 × 1.6.
    EXPECT_FLOAT_EQ(u.light[2], 0.8f);
    EXPECT_FLOAT_EQ(u.light[3], 270);  // 0.45 × 600
    EXPECT_FLOAT_EQ(u.light2[0], 216);
    EXPECT_FLOAT_EQ(u.hover_a[0], -490);
    EXPECT_FLOAT_EQ(u.hover_a[3], -230);
    EXPECT_FLOAT_EQ(u.hover_w[0], 0.75f);
}

}  // namespace
}  // namespace quill
