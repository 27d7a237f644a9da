#pragma once
// The image-sequence player over the whole window: the keys, the per-frame
// tick with its texture upload, the top bar, the picture with zoom, pan and
// the A/B wipe, and the bottom bar with the timeline and the controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/frame.hpp"
#include "media/sequence/player.hpp"

namespace quill {

// The window's texture calls; without a renderer (tests) textures are
// counted ids that draw nothing.
struct PlayerTextures {
    std::function<std::uint64_t(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h)> create;
    // Replaces the whole image; `resized` when its size differs from before.
    std::function<void(std::uint64_t id, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, bool resized)>
        replace;
    std::function<void(std::uint64_t id)> release;
};
void install_player_textures(bool gl);

// The per-frame update before anything of the player is drawn: the LUT
// job's answer, the clock, the loaders' steering, the upload of the frames
// shown and the repaint requests.
void player_tick(gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs);

// Takes the player's keys out of the frame's input; true for Escape.
bool seq_player_keys(gui::FrameInput& input, PlayerState& state, Ends ends, std::uint64_t n);

// One frame of the player; false once it closed (Escape, Close, no slots).
bool seq_player_window(gui::Frame& frame, PlayerState& state, PlayerPrefs& prefs);

// Opens the player on the sequences (the first two), replacing an open one.
void open_sequence_player(std::optional<PlayerState>& player, const PlayerPrefs& prefs, std::vector<FrameList> lists);
// The player's frame inside the application's; true while it covers the
// window. The player closes (and is reset) when its window does.
bool sequence_player_frame(std::optional<PlayerState>& player, PlayerPrefs& prefs, gui::Frame& frame);

// --- the arithmetic of the bars and the view --------------------------------

// "24 fps", "23.976 fps", "29.97 fps".
std::string fps_text(float fps);

// The painted runs of the timeline: slots in memory or bad, merged while
// both flags stay equal, each at least 1 point wide.
struct TimelineRun {
    float x0 = 0, x1 = 0;
    bool bad = false;
    bool operator==(const TimelineRun&) const = default;
};
std::vector<TimelineRun> timeline_runs(const std::vector<std::uint8_t>& flags, float left, float width);
// The slot under x on a timeline of n slots.
std::uint64_t timeline_slot(float x, float left, float width, std::uint64_t n);

struct ViewBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};
// The picture within the view: the first shown clip's size (16 : 9 before
// any), fitted, then zoomed and panned.
ViewBox picture_box(const PlayerState& state, const ViewBox& view);
// Wheel zoom by s points about the pointer m: the picture point under it stays.
void zoom_about(PlayerState& state, const ViewBox& view, const ViewBox& picture, float mx, float my, float s);

}  // namespace quill
