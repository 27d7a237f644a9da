#pragma once
// The image-sequence player's state: one or two sequences opened as clips
// (each with its frame cache), the playhead and its clock, the transport
// actions every control shares, the colour look and the frame budget.
// Drawing and texture upload live with the window; this is the logic.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "media/sequence/frame_cache.hpp"
#include "media/sequence/lut.hpp"
#include "saved/panels.hpp"

namespace quill {

// One sequence as the Files workspace hands it over: one slot per frame
// number from the first to the last by the step, empty where a file is
// missing.
struct FrameList {
    std::string name;
    std::vector<std::optional<std::string>> frames;
    std::uint64_t first = 0;
    std::uint64_t step = 1;
};

enum class CompareMode : std::uint8_t { A = 0, B = 1, Wipe = 2 };

// A texture of the toolkit, let go through its release on the interface
// thread when its owner goes.
class OwnedTexture {
public:
    OwnedTexture(std::uint64_t id, std::function<void(std::uint64_t)> release)
        : id_(id), release_(std::move(release)) {}
    OwnedTexture(OwnedTexture&& o) noexcept : id_(std::exchange(o.id_, 0)), release_(std::move(o.release_)) {}
    OwnedTexture& operator=(OwnedTexture&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, 0);
            release_ = std::move(o.release_);
        }
        return *this;
    }
    ~OwnedTexture() { reset(); }
    std::uint64_t id() const { return id_; }

private:
    void reset() {
        if (id_ && release_) release_(id_);
        id_ = 0;
    }
    std::uint64_t id_ = 0;
    std::function<void(std::uint64_t)> release_;
};

struct Clip {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shown;  // slot, look generation
    std::optional<OwnedTexture> texture;
    FrameList list;
    std::string info;
    FrameCacheHandle cache;
    std::array<std::uint32_t, 2> size{0, 0};
    std::vector<std::uint8_t> pixels;  // the last display conversion, its buffer reused for the next

    std::uint64_t slot_count() const { return list.frames.size(); }
    // The slot this clip shows for the playhead: a shorter clip holds its last.
    std::uint64_t slot_for(std::uint64_t frame) const {
        return slot_count() == 0 ? 0 : std::min<std::uint64_t>(frame, slot_count() - 1);
    }
    std::uint64_t frame_number(std::uint64_t slot) const { return list.first + slot * list.step; }
};

using DisplayTableKey = std::pair<View, std::int32_t>;

struct PlayerState {
    std::optional<double> last_tick;
    std::optional<Receiver<LutResult>> lut_job;
    std::vector<Clip> clips;
    std::deque<double> shown_times;
    std::optional<std::string> lut_error;
    std::map<DisplayTableKey, std::shared_ptr<const DisplayTable>> display_tables;
    std::uint64_t frame = 0;
    std::int64_t direction = 1;
    double tick_time = 0.0;
    std::uint64_t look_generation = 0;
    std::array<float, 2> pan{0, 0};
    std::shared_ptr<const Lut> lut;
    float exposure = 0.0f;
    float zoom = 1.0f;
    float wipe = 0.5f;
    bool playing = false;
    bool wipe_drag = false;
    CompareMode compare = CompareMode::A;

    // Slots of clip A, gaps included.
    std::uint64_t slot_count() const { return clips.empty() ? 0 : clips.front().slot_count(); }

    void play(std::int64_t dir);
    void pause() { playing = false; }
    void seek(std::uint64_t slot);
};

// The transport actions the keys, buttons and timeline share.
enum class Transport : std::uint8_t {
    PlayPauseButton, Space, L, J, K, BackFrame, OnFrame, First, Last,
};
void apply_transport(PlayerState& state, Transport action, Ends ends);
// ← and → (k = 1, or 10 with Shift): pause and step.
void step_frames(PlayerState& state, std::int64_t k);
// A click or drag on the timeline.
void seek_from_timeline(PlayerState& state, std::uint64_t slot);

// How the loaders are started; tests give their own loader.
struct ClipStart {
    FrameLoader loader = load_frame;
    unsigned threads = 0;  // 0: as the processor allows
};

Clip make_clip(const FrameList& list, std::uint64_t budget, std::uint32_t scale, const ClipStart& start = {});
PlayerState new_player_state(const std::vector<FrameList>& lists, const PlayerPrefs& prefs,
                             const ClipStart& start = {});
// new_player_state with the LUT job started for a remembered LUT.
PlayerState open_player_state(const std::vector<FrameList>& lists, const PlayerPrefs& prefs,
                              const ClipStart& start = {});

// The whole budget of a player's frames, for the computer's memory as the
// platform reports it (or as given).
std::uint64_t frame_memory_budget(float cache_gb);
std::uint64_t frame_memory_budget(float cache_gb, std::optional<std::uint64_t> memory);
// The memory setting's figures: the whole GiB "Automatic" gives when it is
// cleared, and the slider's top.
float automatic_memory_gb(std::optional<std::uint64_t> memory);
float memory_slider_max_gb(std::optional<std::uint64_t> memory);
// Gives every clip its share of a new whole budget.
void share_frame_budget(PlayerState& state, std::uint64_t budget);

// The key of a display table: exposure × 1000 rounded, NaN 0, saturated.
std::int32_t exposure_key(float exposure);

// What a tick asks of the window besides drawing.
struct TickOutcome {
    bool repaint_now = false;
    std::optional<int> repaint_after_ms;
};

// The LUT job's answer, the clock and the loaders' steering of one frame
// (the texture upload is the window's). `prefs.lut` is forgotten when the
// LUT failed.
void take_lut_answer(PlayerState& state, PlayerPrefs& prefs, TickOutcome& out);
void advance_clock(PlayerState& state, double now, const PlayerPrefs& prefs);
void steer_loaders(PlayerState& state);
void request_repaints(const PlayerState& state, TickOutcome& out);

// The RGBA8 pixels of a frame under the player's look: through the LUT
// when one is in use, else through the display table of the view (the
// tables kept by view and exposure, emptied once 17 are held).
std::vector<std::uint8_t> display_pixels(PlayerState& state, const Frame& frame, View view);
// The same into a buffer kept from frame to frame.
void display_pixels(PlayerState& state, const Frame& frame, View view, std::vector<std::uint8_t>& out);

// The rate reached over the last second while playing; nothing when
// paused or with fewer than three advances.
std::optional<double> rate_reached(const PlayerState& state);

}  // namespace quill
