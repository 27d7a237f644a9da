/*
 * These tests drive a Camera frame by frame and check the three motions that share its view: a
 * timed fly to a target, a spring that works off pending zoom, and pan coasting. Each request goes
 * in through fly_to, zoom_at or pan_vx, and step() then advances it by dt and returns false once
 * nothing moves. Starting one motion clears the others, so several cases set leftover state first.
 * With smoothing off, the request takes effect inside the call and no step is needed.
 */
#include "map/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quill {
namespace {

constexpr double kFrame = 1.0 / 60;

// Bounds and viewport get the same size, so a view equal to the bounds is zoom 1 with one layout
// unit per point. A view 200 wide in the default 800 is zoom 4.
Camera camera_at(const MapRect& view, double w = 800, double h = 600) {
    Camera c;
    c.bounds = {0, 0, w, h};
    c.view = view;
    c.viewport_w = w;
    c.viewport_h = h;
    return c;
}

NavOptions smooth(double speed = 1) { return NavOptions{1, speed, true}; }

// Steps until nothing moves; the number of frames it took.
int run(Camera& c, const NavOptions& o, double dt = kFrame, int limit = 10000) {
    // The call that returns false is counted too: a camera at rest gives 1, and a fly that lands
    // on its 20th step gives 20. A motion that never settles returns the limit instead of hanging
    // the test.
    int frames = 0;
    while (frames < limit) {
        ++frames;
        if (!c.step(dt, o)) break;
    }
    return frames;
}

bool finite(const MapRect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

TEST(Slowmo, ParsesTheDeveloperVariable) {
    struct Case {
        const char* text;
        double want;
    };
    // The whole text must be a finite number, so a space on either side, a doubled sign, "nan" and
    // "inf" all fall back to 1. Numbers that parse but lie below 0.01, zero and negatives
    // included, are raised to 0.01.
    const Case cases[] = {
        {nullptr, 1.0}, {"", 1.0},    {"0", 0.01},  {"0.001", 0.01}, {"-3", 0.01},  {"2.5", 2.5}, {"+4", 4},
        {"1e1", 10},    {"abc", 1.0}, {" 2", 1.0},  {"2 ", 1.0},     {"nan", 1.0},  {"inf", 1.0}, {"++1", 1.0},
    };
    // The null case needs its own label, since a null char pointer must not be streamed.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_slowmo(c.text), c.want) << (c.text ? c.text : "(unset)");

    ::setenv("VORNIK_SLOWMO", "4", 1);
    EXPECT_DOUBLE_EQ(slowmo_factor(), 4);
    // The factor divides the animation speed: 2 / 4 = 0.5.
    EXPECT_DOUBLE_EQ(nav_options(1.5, 2, true).speed, 0.5);
    Settings st;
    st.anim_speed = 1.5f;
    st.smooth_zoom = false;
    EXPECT_DOUBLE_EQ(nav_options(st).speed, 1.5 / 4);
    EXPECT_FALSE(nav_options(st).smooth);
    ::unsetenv("VORNIK_SLOWMO");
    // Back to the undivided 2, so the variable is read again on each call. Unsetting it also keeps
    // the factor out of tests that run later in this process.
    EXPECT_DOUBLE_EQ(nav_options(1.5, 2, true).speed, 2);
}

TEST(Easing, CubicInAndOut) {
    EXPECT_DOUBLE_EQ(ease_in_out(-1), 0);
    EXPECT_DOUBLE_EQ(ease_in_out(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(ease_in_out(0.5), 0.5);
    EXPECT_DOUBLE_EQ(ease_in_out(0.75), 0.9375);
    EXPECT_DOUBLE_EQ(ease_in_out(2), 1);
}

TEST(CameraFly, DurationFollowsZoomChangeAndTravel) {
    struct Case {
        const char* what;
        MapRect from, to;
        double speed;
        double duration;
    };
    const double ln4 = std::log(4.0);
    // Zooming by 4 about the same centre costs 0.045 × 1.386 on top of 0.28, about 0.342 s. Travel
    // counts in view widths: 200 / 200 is one, while 700 / 80 = 8.75 counts as 4. The last case
    // lasts 0.32 / 0.1 = 3.2 s, so the 0.85 cap applies before the division by speed.
    const Case cases[] = {
        {"zoom in by 4", {0, 0, 800, 600}, {300, 225, 500, 375}, 1, 0.28 + 0.045 * ln4},
        {"pan by one view", {0, 0, 200, 150}, {200, 0, 400, 150}, 1, 0.28 + 0.04},
        {"far pan caps the travel", {0, 0, 80, 60}, {700, 0, 780, 60}, 1, 0.28 + 0.04 * 4},
        {"capped at 0.85", {0, 0, 800, 600}, {0, 0, 0.008, 0.006}, 1, 0.85},
        {"twice as fast", {0, 0, 200, 150}, {200, 0, 400, 150}, 2, (0.28 + 0.04) / 2},
        {"speed below 0.1 acts as 0.1", {0, 0, 200, 150}, {200, 0, 400, 150}, 0.01, (0.28 + 0.04) / 0.1},
    };
    for (const auto& c : cases) {
        Camera cam = camera_at(c.from);
        // Leftover zoom and coasting are planted here so that the checks below prove fly_to clears
        // them.
        cam.zoom_pending = 0.3;
        cam.pan_vx = 5;
        cam.fly_to(c.to, smooth(c.speed));
        ASSERT_TRUE(cam.fly) << c.what;
        EXPECT_NEAR(cam.fly->duration, c.duration, 1e-12) << c.what;
        EXPECT_EQ(cam.zoom_pending, 0) << c.what;
        EXPECT_EQ(cam.pan_vx, 0) << c.what;
        // A dt sequence of 60 Hz frames lands exactly on the target.
        const int frames = run(cam, smooth(c.speed));
        // 0.32 s is 19.2 frames, so 20 steps. The 1e-9 keeps rounding noise from adding a step
        // where the quotient is whole, as with 0.85 s (51) and 3.2 s (192).
        EXPECT_EQ(frames, static_cast<int>(std::ceil(c.duration / kFrame - 1e-9))) << c.what;
        // Exact equality: the last step must leave the target itself, with no interpolation
        // residue.
        EXPECT_EQ(cam.view, c.to) << c.what;
        EXPECT_FALSE(cam.fly) << c.what;
    }
}

TEST(CameraFly, ZoomOnlyFlyKeepsItsFixedPointStill) {
    Camera cam = camera_at({0, 0, 800, 600});
    // From 0..800 to 100..300: the fixed point x satisfies x/800 = (x-100)/200.
    const MapRect to{100, 75, 300, 225};
    const double fx = 100.0 / (1 - 200.0 / 800);  // 133.33
    const double fy = 75.0 / (1 - 150.0 / 600);
    cam.fly_to(to, smooth());
    for (int i = 0; i < 100 && cam.fly; ++i) {
        cam.step(kFrame, smooth());
        // The fixed point sits at 133.33 / 800 = 1/6 of the view, and has to stay at that fraction
        // in every frame, not just at both ends.
        EXPECT_NEAR((fx - cam.view.x0) / cam.view.width(), fx / 800, 1e-9);
        EXPECT_NEAR((fy - cam.view.y0) / cam.view.height(), fy / 600, 1e-9);
    }
}

// With equal widths the fixed-point formula would divide by 1 - 200 / 200 = 0, so this pan needs a
// path of its own: the edge moves in proportion to eased time.
TEST(CameraFly, EqualWidthsMoveLinearlyInEasedTime) {
    Camera cam = camera_at({0, 0, 200, 150});
    cam.fly_to({400, 300, 600, 450}, smooth());
    // Copied before stepping, because cam.fly is empty once the fly ends. Ten frames take 0.167 s,
    // less than the 0.28 s minimum at speed 1, so it is still running when the loop stops.
    const double duration = cam.fly->duration;
    double t = 0;
    for (int i = 0; i < 10; ++i) {
        cam.step(kFrame, smooth());
        t = std::min(1.0, t + kFrame / duration);
        const double e = ease_in_out(t);
        EXPECT_NEAR(cam.view.x0, 400 * e, 1e-9);
        EXPECT_NEAR(cam.view.width(), 200, 1e-9);
    }
}

TEST(CameraFly, SmoothOffJumpsAtOnce) {
    Camera cam = camera_at({0, 0, 800, 600});
    NavOptions o{1, 1, false};
    cam.fly_to({10, 10, 90, 70}, o);
    EXPECT_FALSE(cam.fly);
    EXPECT_EQ(cam.view, (MapRect{10, 10, 90, 70}));
}

TEST(CameraFly, StopFlyRefitsTheViewIntoTheViewportShape) {
    Camera cam = camera_at({0, 0, 800, 600});
    // The target is 4:1 in a 4:3 viewport, so the view is out of shape halfway; stop_fly has to
    // bring back 800 / 600.
    cam.fly_to({100, 100, 500, 200}, smooth());
    cam.step(kFrame * 5, smooth());
    cam.stop_fly();
    EXPECT_FALSE(cam.fly);
    EXPECT_NEAR(cam.view.width() / cam.view.height(), 800.0 / 600, 1e-9);
}

TEST(CameraFly, ResizeDuringAFlyKeepsTheTarget) {
    Camera cam = camera_at({0, 0, 800, 600});
    cam.fly_to({400, 0, 800, 300}, smooth());
    cam.step(kFrame * 3, smooth());
    const double t = cam.fly->t;
    cam.set_bounds({0, 0, 1600, 600}, 1600, 600);
    ASSERT_TRUE(cam.fly);
    EXPECT_EQ(cam.fly->t, t);
    // The target scales with the bounds on each axis: x doubles from 400..800 to 800..1600, and y
    // stays because the height did not change. Progress t carries on instead of restarting.
    EXPECT_EQ(cam.fly->to, (MapRect{800, 0, 1600, 300}));
    run(cam, smooth());
    EXPECT_EQ(cam.view, (MapRect{800, 0, 1600, 300}));
}

TEST(CameraZoom, SpringReachesTheRequestAroundTheAnchor) {
    Camera cam = camera_at({0, 0, 800, 600});
    cam.zoom_at(0.5, 200, 150, smooth());
    cam.zoom_at(0.5, 200, 150, smooth());  // requests add up
    EXPECT_DOUBLE_EQ(cam.zoom_pending, 1.0);
    const double px = 200, py = 150;  // layout point under the anchor at zoom 1
    int frames = 0;
    while (cam.step(kFrame, smooth())) {
        ++frames;
        // The anchor is 200 / 800 = 0.25 of the way across, so the layout point there must stay
        // put in every frame while the zoom changes.
        EXPECT_NEAR(cam.view.x0 + 0.25 * cam.view.width(), px, 1e-9);
        EXPECT_NEAR(cam.view.y0 + 0.25 * cam.view.height(), py, 1e-9);
        ASSERT_LT(frames, 1000);
    }
    EXPECT_GT(frames, 5);
    // The spring may stop slightly short of the request, hence the tolerance, but its pending
    // amount and velocity must end at exactly 0 or it would never come to rest.
    EXPECT_NEAR(cam.ln_zoom(), 1.0, 1e-3);
    EXPECT_EQ(cam.zoom_pending, 0);
    EXPECT_EQ(cam.zoom_velocity, 0);
}

TEST(CameraZoom, RequestsAreTrimmedToTheZoomRange) {
    Camera cam = camera_at({0, 0, 800, 600});
    cam.zoom_at(-1, 400, 300, smooth());  // already fully out
    EXPECT_EQ(cam.zoom_pending, 0);
    EXPECT_FALSE(cam.step(kFrame, smooth()));
    EXPECT_EQ(cam.view, cam.bounds);

    cam.zoom_at(40, 400, 300, smooth());
    EXPECT_DOUBLE_EQ(cam.zoom_pending, kMaxLnZoom);
    run(cam, smooth());
    EXPECT_LE(cam.ln_zoom(), kMaxLnZoom + 1e-9);
    EXPECT_NEAR(cam.ln_zoom(), kMaxLnZoom, 1e-3);
    const MapRect deepest = cam.view;
    cam.zoom_at(1, 400, 300, smooth());
    // The spring can settle just under the limit, so a little room may remain for this request.
    EXPECT_NEAR(cam.zoom_pending, 0, 1e-3);
    run(cam, smooth());
    EXPECT_NEAR(cam.view.width(), deepest.width(), deepest.width() * 1e-3);
}

TEST(CameraZoom, ZoomingOutEndsExactlyOnTheBounds) {
    Camera cam = camera_at({100, 100, 300, 250});
    // Zoom 4 leaves ln 4 = 1.386 to go, and the -10 is trimmed to that. Holding the top-left
    // anchor would put the view at 100..900, so it must also be pushed back inside 0..800.
    cam.zoom_at(-10, 0, 0, smooth());
    run(cam, smooth());
    EXPECT_EQ(cam.view, cam.bounds);
}

TEST(CameraZoom, SmoothOffAppliesTheWholeAmountAtOnce) {
    Camera cam = camera_at({0, 0, 800, 600});
    cam.zoom_at(std::log(2.0), 0, 0, NavOptions{1, 1, false});
    EXPECT_EQ(cam.zoom_pending, 0);
    EXPECT_NEAR(cam.view.x0, 0, 1e-12);
    EXPECT_NEAR(cam.view.width(), 400, 1e-9);
    EXPECT_NEAR(cam.view.height(), 300, 1e-9);
}

TEST(CameraZoom, ZoomStopsAFlyAndCoasting) {
    Camera cam = camera_at({0, 0, 800, 600});
    cam.fly_to({0, 0, 400, 300}, smooth());
    // Set after fly_to, which would have cleared it.
    cam.pan_vx = 100;
    cam.zoom_at(0.1, 0, 0, smooth());
    EXPECT_FALSE(cam.fly);
    EXPECT_EQ(cam.pan_vx, 0);
}

TEST(CameraPan, InertiaDecaysAndStopsUnderEightPointsPerSecond) {
    Camera cam = camera_at({200, 150, 400, 300});  // zoom 4: 1 layout unit = 4 points
    // Wide bounds keep the edge out of play, so decay alone ends the motion. Frame 57 still has
    // 8.65 points per second, frame 58 has 7.96.
    cam.bounds = {-100000, -100000, 100000, 100000};
    cam.pan_vx = 250;  // 1,000 points per second on screen
    const int frames = run(cam, smooth());
    // 1000 · exp(-5 n / 60) < 8 first at n = 58.
    EXPECT_EQ(frames, 58);
    EXPECT_EQ(cam.pan_vx, 0);

    Camera slow = camera_at({200, 150, 400, 300});
    // The threshold is in screen points, not layout units: 1.75 × 4 = 7 is under 8, so the first
    // step stops it.
    slow.pan_vx = 7.0 / 4;  // 7 points per second
    EXPECT_FALSE(slow.step(kFrame, smooth()));
    EXPECT_EQ(slow.pan_vx, 0);
}

TEST(CameraPan, CoastingIntoTheEdgeStopsWithinAFrame) {
    Camera cam = camera_at({600, 0, 800, 150});  // against the right edge
    cam.pan_vx = 500;
    // 500 units per second is 2,000 points, far above the stopping speed, so it is the clamped,
    // unmoved view that ends the coasting.
    EXPECT_FALSE(cam.step(kFrame, smooth()));
    EXPECT_EQ(cam.view, (MapRect{600, 0, 800, 150}));
}

TEST(CameraPan, DtIsCappedAtAQuarterSecond) {
    Camera a = camera_at({200, 150, 400, 300});
    Camera b = a;
    // A quarter second covers at most 25 units, well short of the edge at 800, so clamping cannot
    // be what makes the two views equal.
    a.pan_vx = b.pan_vx = 100;
    a.step(5.0, smooth());
    b.step(0.25, smooth());
    EXPECT_EQ(a.view, b.view);
}

TEST(Camera, ZeroViewportNeverGivesNaN) {
    Camera cam;
    // Empty bounds, view and viewport make any unguarded ratio 0 / 0. Each kind of motion runs
    // once on them, then again with real bounds but a zero viewport.
    cam.bounds = {0, 0, 0, 0};
    cam.view = {0, 0, 0, 0};
    cam.zoom_at(1, 10, 10, smooth());
    cam.step(kFrame, smooth());
    cam.pan_vx = 10;
    cam.step(kFrame, smooth());
    cam.fly_to({0, 0, 0, 0}, smooth());
    cam.step(kFrame, smooth());
    cam.stop_fly();
    EXPECT_TRUE(finite(cam.view));
    EXPECT_TRUE(finite(cam.frame_rect({1, 1, 2, 2}, 0.08)));
    cam.set_bounds({0, 0, 800, 600}, 0, 0);
    EXPECT_TRUE(finite(cam.view));
    cam.zoom_at(1, 0, 0, NavOptions{1, 1, false});
    run(cam, smooth());
    EXPECT_TRUE(finite(cam.view));

    Camera wide = camera_at({0, 0, 800, 600});
    wide.viewport_w = wide.viewport_h = 0;
    wide.zoom_at(1, 5, 5, smooth());
    run(wide, smooth());
    EXPECT_TRUE(finite(wide.view));
    // Zoom compares the bounds with the view, so the request is still reached without a viewport.
    EXPECT_NEAR(wide.ln_zoom(), 1, 1e-3);
}

TEST(Camera, FrameRectFitsWithAMarginAndCapsTheZoom) {
    Camera cam = camera_at({0, 0, 800, 600});
    // Height would allow 480 / 50 = 9.6 points per unit, width only 640 / 100 = 6.4; the smaller
    // one wins, giving a view 800 / 6.4 = 125 wide.
    const MapRect f = cam.frame_rect({100, 100, 200, 150}, 0.1);
    // 100 wide in 80 % of 800 points: 1/6.4 layout units per point.
    EXPECT_NEAR(f.width(), 100 / 0.8, 1e-9);
    EXPECT_NEAR(f.centre_x(), 150, 1e-9);
    EXPECT_NEAR(f.centre_y(), 125, 1e-9);
    const MapRect tiny = cam.frame_rect({10, 10, 10 + 1e-12, 10 + 1e-12}, 0.1);
    EXPECT_NEAR(tiny.width(), 800 / kMaxZoom, 1e-15);
}

TEST(ClampView, PushesInsideAndShrinksPerAxis) {
    struct Case {
        MapRect view, want;
    };
    const MapRect bounds{0, 0, 100, 50};
    // A view that fits is moved without changing its size: -5..5 becomes 0..10, and 95..105
    // becomes 90..100.
    const Case cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{-5, 10, 5, 20}, {0, 10, 10, 20}},
        {{95, 45, 105, 55}, {90, 40, 100, 50}},
        {{-10, 10, 200, 20}, {0, 10, 100, 20}},  // too wide: shrunk on x only
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_view(bounds, c.view), c.want);
}

}  // namespace
}  // namespace quill
