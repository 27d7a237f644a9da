/*
 * Moves the visible rectangle of a map within its bounds by flights to a target, zooms about an
 * anchor point and gliding pans. fly_to and zoom_at record a motion, or apply it at once when
 * smooth movement is off, and step carries it forward by the time passed. Within a step the
 * flight, the zoom and the pan run in that order, each on the view the last one left. A flight may
 * pass through views that break the bounds or the viewport's aspect, so clamping waits until none
 * is running.
 */
#include "map/camera.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quill {

// Null, empty, malformed or non-finite text gives 1, the normal speed: "2x" gives 1.
double parse_slowmo(const char* text) {
    if (!text) return 1.0;
    const char* first = text;
    const char* last = text + std::strlen(text);
    if (first != last && *first == '+') {
        // from_chars takes no leading "+", so it is skipped here; a second sign is refused, or
        // "+-2" would pass as -2.
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return 1.0;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return 1.0;
    // The floor keeps zero and negative values from reaching the division in nav_options.
    return std::max(value, 0.01);
}

double slowmo_factor() { return parse_slowmo(std::getenv("VORNIK_SLOWMO")); }

NavOptions nav_options(double zoom_sensitivity, double anim_speed, bool smooth_zoom) {
    // A factor of 4 turns a speed of 1 into 0.25.
    return NavOptions{zoom_sensitivity, anim_speed / slowmo_factor(), smooth_zoom};
}

NavOptions nav_options(const Settings& s) { return nav_options(s.zoom_sensitivity, s.anim_speed, s.smooth_zoom); }

// Two cubic halves that meet at 0.5: 0.25 gives 0.0625 and 0.75 gives 0.9375.
double ease_in_out(double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

namespace {

struct Span {
    double start, width;
};

// The width changes by a constant ratio and the start follows it, so one map point stays still on
// screen. From start 0, width 100 to start 30, width 25, halfway gives width 50 and start 50 * 30
// / 75 = 20; point 40 stays at 0.4 of the width.
Span interpolate_axis(double a0, double w0, double a1, double w1, double e) {
    const double r = (w0 > 0 && w1 > 0) ? std::log(w1 / w0) : 0.0;
    // Nearly equal widths would divide by almost zero below, so they are blended linearly.
    if (std::abs(r) < 0.001) return {a0 + (a1 - a0) * e, w0 + (w1 - w0) * e};
    const double w = w0 * std::exp(r * e);
    return {a0 + (w0 - w) * (a1 - a0) / (w0 - w1), w};
}

// Returns `lo` when `hi` falls below it, a case std::clamp leaves undefined.
double clamp_between(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// `r` expressed in fractions of `from`, mapped onto `to`; an axis of zero
// extent in `from` takes `to`'s whole extent.
MapRect remap(const MapRect& r, const MapRect& from, const MapRect& to) {
    MapRect out = to;
    if (from.width() > 0) {
        // With `from` 0 to 100 and `to` 0 to 200, the range 25 to 50 becomes 50 to 100.
        out.x0 = to.x0 + (r.x0 - from.x0) / from.width() * to.width();
        out.x1 = to.x0 + (r.x1 - from.x0) / from.width() * to.width();
    }
    if (from.height() > 0) {
        out.y0 = to.y0 + (r.y0 - from.y0) / from.height() * to.height();
        out.y1 = to.y0 + (r.y1 - from.y0) / from.height() * to.height();
    }
    return out;
}

}  // namespace

MapRect interpolate_view(const MapRect& from, const MapRect& to, double e) {
    const Span x = interpolate_axis(from.x0, from.width(), to.x0, to.width(), e);
    const Span y = interpolate_axis(from.y0, from.height(), to.y0, to.height(), e);
    return {x.start, y.start, x.start + x.width, y.start + y.width};
}

// Size is limited before position, so the view is moved and not cut where it fits: in bounds 0 to
// 100, 90 to 130 becomes 60 to 100.
MapRect clamp_view(const MapRect& bounds, const MapRect& view) {
    const double w = std::min(view.width(), bounds.width());
    const double h = std::min(view.height(), bounds.height());
    const double x0 = clamp_between(view.x0, bounds.x0, bounds.x1 - w);
    const double y0 = clamp_between(view.y0, bounds.y0, bounds.y1 - h);
    return {x0, y0, x0 + w, y0 + h};
}

namespace {

bool viewport_ok(const Camera& c) { return c.viewport_w > 0 && c.viewport_h > 0; }

// The view given the viewport's aspect around its centre, as large as the
// view or the bounds allow, and pushed inside the bounds.
void refit(Camera& c) {
    if (!viewport_ok(c)) return;
    // `s` is map units per viewport unit. The larger ratio keeps the whole old view visible: 100
    // by 100 in a 200 by 100 viewport gives 1, so the view becomes 200 by 100.
    const double s = std::min({std::max(c.view.width() / c.viewport_w, c.view.height() / c.viewport_h),
                               c.bounds.width() / c.viewport_w, c.bounds.height() / c.viewport_h});
    const double cx = c.view.centre_x(), cy = c.view.centre_y();
    c.view = clamp_view(c.bounds, {cx - s * c.viewport_w / 2, cy - s * c.viewport_h / 2, cx + s * c.viewport_w / 2,
                                   cy + s * c.viewport_h / 2});
}

// The view shrunk by `factor` about the zoom anchor, keeping the point under
// it in place; the whole bounds once the zoom comes down to 1 (new_ln 0).
void scale_about_anchor(Camera& c, double factor, double new_ln) {
    if (new_ln <= 1e-9) {
        c.view = c.bounds;
        return;
    }
    const double fx = c.viewport_w > 0 ? c.zoom_anchor_x / c.viewport_w : 0.5;
    const double fy = c.viewport_h > 0 ? c.zoom_anchor_y / c.viewport_h : 0.5;
    // The map point under the anchor. With view 0 to 100, anchor at a quarter and factor 2, it is
    // 25; the new view starts at 12.5 and is 50 wide, so 25 is still a quarter in.
    const double px = c.view.x0 + fx * c.view.width();
    const double py = c.view.y0 + fy * c.view.height();
    const double w = c.view.width() / factor;
    const double h = c.view.height() / factor;
    c.view = {px - fx * w, py - fy * h, px - fx * w + w, py - fy * h + h};
}

}  // namespace

// 0 when the view is as wide as the bounds, ln 4 at a quarter of that. Logarithms let zoom amounts
// simply add up.
double Camera::ln_zoom() const {
    if (!(view.width() > 0) || !(bounds.width() > 0)) return 0;
    return std::log(bounds.width() / view.width());
}

void Camera::fly_to(const MapRect& target, const NavOptions& options) {
    // Leftover zoom or glide would otherwise push the view off the flight's path.
    zoom_pending = 0;
    zoom_velocity = 0;
    pan_vx = pan_vy = 0;
    if (!options.smooth) {
        view = target;
        fly.reset();
        return;
    }
    double zoom_change = std::max(std::abs(std::log(target.width() / view.width())),
                                  std::abs(std::log(target.height() / view.height())));
    if (std::isnan(zoom_change)) zoom_change = 0;
    // Distance is counted in sizes of the smaller view.
    const double dx = (target.centre_x() - view.centre_x()) / std::min(view.width(), target.width());
    const double dy = (target.centre_y() - view.centre_y()) / std::min(view.height(), target.height());
    double offset = std::hypot(dx, dy);
    if (std::isnan(offset)) offset = 0;
    // A move of two widths at equal size and speed 1 lasts 0.28 + 0.08 = 0.36.
    const double duration =
        std::min(0.85, 0.28 + 0.045 * zoom_change + 0.04 * std::min(offset, 4.0)) / std::max(options.speed, 0.1);
    fly = CameraFly{view, target, 0, duration};
}

void Camera::stop_fly() {
    if (!fly) return;
    fly.reset();
    // A flight cut short can leave a view of the wrong shape or partly outside the bounds.
    refit(*this);
}

void Camera::set_bounds(const MapRect& new_bounds, double width, double height) {
    // The old bounds are needed to keep the view, and both ends of a flight, at the same fractions
    // of the map.
    const MapRect old = bounds;
    view = remap(view, old, new_bounds);
    if (fly) {
        fly->from = remap(fly->from, old, new_bounds);
        fly->to = remap(fly->to, old, new_bounds);
    }
    bounds = new_bounds;
    viewport_w = width;
    viewport_h = height;
    if (!fly) refit(*this);
}

bool Camera::step(double dt, const NavOptions& options) {
    // A negative or NaN step counts as 0, and a long pause as 0.25, so motion doesn't leap.
    dt = dt > 0 ? std::min(dt, 0.25) : 0.0;

    if (fly) {
        fly->t = std::min(1.0, fly->t + dt / fly->duration);
        if (!(fly->t < 1)) {
            view = fly->to;
            fly.reset();
        } else {
            view = interpolate_view(fly->from, fly->to, ease_in_out(fly->t));
        }
    }

    if (zoom_pending != 0 || zoom_velocity != 0) {
        // A critically damped spring, solved exactly, so the length of the steps doesn't change
        // its course. With no velocity, 1 pending and omega * dt of 1, `p` is -0.736: 0.264 is
        // applied now and 0.736 stays pending.
        const double omega = 22 * options.speed;
        const double k = std::exp(-omega * dt);
        const double e = (zoom_velocity - omega * zoom_pending) * dt;
        double v = (zoom_velocity - omega * e) * k;
        double p = (e - zoom_pending) * k;
        if (std::abs(v) < 0.001 && std::abs(p) < 0.0001) v = p = 0;
        const double amount = zoom_pending + p;
        zoom_pending = -p;
        zoom_velocity = v;
        if (view.width() > 0 && bounds.width() > 0 && std::isfinite(amount)) {
            const double l = ln_zoom();
            const double target = std::clamp(l + amount, 0.0, kMaxLnZoom);
            scale_about_anchor(*this, std::exp(target - l), target);
            if (!fly) view = clamp_view(bounds, view);
            // Once a zoom limit cuts the step short, the rest is dropped, so the spring doesn't
            // keep pushing against it.
            if (std::abs(target - l - amount) > 1e-9) zoom_pending = zoom_velocity = 0;
        } else {
            zoom_pending = zoom_velocity = 0;
        }
    }

    if (pan_vx != 0 || pan_vy != 0) {
        const double old_x0 = view.x0, old_y0 = view.y0;
        view.x0 += dt * pan_vx;
        view.x1 += dt * pan_vx;
        view.y0 += dt * pan_vy;
        view.y1 += dt * pan_vy;
        if (!fly) view = clamp_view(bounds, view);
        const double decay = std::exp(-5 * options.speed * dt);
        pan_vx *= decay;
        pan_vy *= decay;
        // Turns map units into viewport units, so the glide stops at the same visible speed at any
        // zoom.
        const double to_points = view.width() > 0 ? viewport_w / view.width() : 0.0;
        const double on_screen = std::hypot(pan_vx, pan_vy) * to_points;
        const double moved = (std::abs(view.x0 - old_x0) + std::abs(view.y0 - old_y0)) * to_points;
        // A glide held by the bounds ends too. A step of zero time moves nothing and must not
        // count as being held.
        if (!(on_screen >= 8) || (dt > 0 && moved < 1e-6)) pan_vx = pan_vy = 0;
    }

    // True as long as another step would still move something.
    return fly.has_value() || zoom_pending != 0 || zoom_velocity != 0 || pan_vx != 0 || pan_vy != 0;
}

void Camera::zoom_at(double amount, double anchor_x, double anchor_y, const NavOptions& options) {
    stop_fly();
    pan_vx = pan_vy = 0;
    zoom_anchor_x = anchor_x;
    zoom_anchor_y = anchor_y;
    const double l = ln_zoom();
    if (!std::isfinite(amount)) return;
    // The destination is clamped, not the amount: at zoom 1 with 0.5 pending, an amount of -3
    // leaves -1, which ends exactly at the whole bounds.
    zoom_pending = std::clamp(zoom_pending + l + amount, 0.0, kMaxLnZoom) - l;
    if (options.smooth) return;
    const double target = std::clamp(l + zoom_pending, 0.0, kMaxLnZoom);
    zoom_pending = 0;
    zoom_velocity = 0;
    if (!(view.width() > 0) || !(bounds.width() > 0)) return;
    scale_about_anchor(*this, std::exp(target - l), target);
    view = clamp_view(bounds, view);
}

MapRect Camera::frame_rect(const MapRect& rect, double m) const {
    if (!viewport_ok(*this)) return clamp_view(bounds, rect);
    // `m` is the margin on each side as a share of the viewport and must be below 0.5. A rect 80
    // wide with margin 0.1 in a viewport 100 wide gives 1. The last term stops a tiny rect from
    // exceeding the zoom limit.
    const double s = std::max({rect.width() / ((1 - 2 * m) * viewport_w), rect.height() / ((1 - 2 * m) * viewport_h),
                               bounds.width() / viewport_w / kMaxZoom});
    const double cx = rect.centre_x(), cy = rect.centre_y();
    return clamp_view(bounds,
                      {cx - s * viewport_w / 2, cy - s * viewport_h / 2, cx + s * viewport_w / 2, cy + s * viewport_h / 2});
}

}  // namespace quill
