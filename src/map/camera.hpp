#pragma once
// The map camera: the region of the current folder's layout on screen, with an
// animated jump between views, a wheel-zoom spring that keeps the point
// under the pointer in place, and panning that coasts to a stop. Advanced
// once per frame by the map view with the frame's time step.
#include <optional>
#include <string_view>

#include "settings/settings.hpp"
#include "map/treemap.hpp"

namespace quill {

// Zoom (bounds width / view width) runs from 1 to 10,000,000.
inline constexpr double kMaxZoom = 10'000'000.0;
inline constexpr double kMaxLnZoom = 16.11809565095832;  // ln 10,000,000

// Per-frame navigation options, from the settings in effect.
struct NavOptions {
    double zoom_sensitivity = 1.0;
    double speed = 1.0;  // anim_speed divided by the slow-motion factor
    bool smooth = true;
};

// The slow-motion factor of the developer variable VORNIK_SLOWMO, read on
// every call: a decimal number raised to at least 0.01; unset or not a
// number gives 1.
double slowmo_factor();
// The same for a given text (nullptr = unset).
double parse_slowmo(const char* text);

NavOptions nav_options(double zoom_sensitivity, double anim_speed, bool smooth_zoom);
// The same from the settings in effect.
NavOptions nav_options(const Settings& settings);

// Cubic ease in and out of progress t (clamped to 0..1).
double ease_in_out(double t);

// The view between `from` and `to` at eased progress e: per axis, the width
// changes geometrically and the start moves with it, so a zoom keeps its
// fixed point in place.
MapRect interpolate_view(const MapRect& from, const MapRect& to, double e);

// The view pushed inside the bounds, shrunk to them on an axis where it is
// larger.
MapRect clamp_view(const MapRect& bounds, const MapRect& view);

struct CameraFly {
    MapRect from;
    MapRect to;
    double t = 0;
    double duration = 0;
};

struct Camera {
    std::optional<CameraFly> fly;
    MapRect bounds;
    MapRect view;
    double viewport_w = 0;
    double viewport_h = 0;
    double zoom_pending = 0;   // ln units still to apply; positive zooms in
    double zoom_velocity = 0;  // rate of the zoom spring
    double zoom_anchor_x = 0;  // viewport points from the top-left corner
    double zoom_anchor_y = 0;
    double pan_vx = 0;  // layout units per second
    double pan_vy = 0;

    // ln(bounds width / view width).
    double ln_zoom() const;

    // Starts a fly to the target, or jumps there when smooth zoom is off.
    void fly_to(const MapRect& target, const NavOptions& options);
    // Ends a running fly where it is.
    void stop_fly();
    // New bounds of the same folder (a panel resize), keeping what is on
    // screen in proportion.
    void set_bounds(const MapRect& new_bounds, double width, double height);
    // Advances the fly, the zoom spring and the pan inertia; true while
    // anything still moves.
    bool step(double dt, const NavOptions& options);
    // Zooms by `amount` ln units around a viewport point.
    void zoom_at(double amount, double anchor_x, double anchor_y, const NavOptions& options);
    // The view that shows `rect` as large as fits with a margin fraction m
    // of the viewport on each side.
    MapRect frame_rect(const MapRect& rect, double m) const;
};

}  // namespace quill
