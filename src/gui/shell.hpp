#pragma once
// The application interface the window framework drives, and the steps of
// a frame that the real window and the test harness share.
#include <array>
#include <chrono>
#include <string>

#include "gui/frame.hpp"

struct ImGuiIO;

namespace quill {
class SettingsStore;
}

namespace quill::gui {

class Application {
public:
    virtual ~Application() = default;
    virtual void update(Frame& frame) = 0;
    // Writes the application's records into the store.
    virtual void save(SettingsStore& store) = 0;
    // Called once when the window closes, after the final save.
    virtual void exit_hook() {}
    virtual std::chrono::nanoseconds auto_save_interval() const { return std::chrono::seconds(30); }
    // Premultiplied RGBA the window is cleared to before the panels draw.
    virtual std::array<float, 4> clear_color() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    // Whether the toolkit's own remembered state is kept in the store too.
    virtual bool persist_toolkit_state() const { return true; }
    // Whether the window saves once more when it closes.
    virtual bool final_save_wanted() const { return true; }
    // Sees the frame's input before the update; may change it.
    virtual void raw_input(FrameInput&) {}
};

// When the window saves: every interval while it is open (counted from the
// last save), and once more at the close.
class AutoSaver {
public:
    AutoSaver(std::chrono::nanoseconds interval, std::chrono::steady_clock::time_point now)
        : interval_(interval), next_(now + interval) {}
    // True (and the next save scheduled) when a save is due.
    bool due(std::chrono::steady_clock::time_point now) {
        if (now < next_) return false;
        next_ = now + interval_;
        return true;
    }
    std::chrono::steady_clock::time_point next() const { return next_; }

private:
    std::chrono::nanoseconds interval_;
    std::chrono::steady_clock::time_point next_;
};

// --- feeding input into the toolkit and the frame's input record ---------

// Sets the toolkit's key map to our key indices and turns off its ini file.
void configure_io(ImGuiIO& io);

void feed_key(ImGuiIO& io, FrameInput& input, Key key, bool down, Mods mods, bool repeat = false);
void feed_mods(ImGuiIO& io, FrameInput& input, Mods mods);
void feed_text(ImGuiIO& io, FrameInput& input, const std::string& utf8);
void feed_mouse_pos(ImGuiIO& io, FrameInput& input, float x, float y);
void feed_mouse_left(ImGuiIO& io, FrameInput& input);
void feed_mouse_button(ImGuiIO& io, int button, bool down);
void feed_wheel(ImGuiIO& io, FrameInput& input, float dx, float dy);

// Runs one toolkit frame around the application's update: new frame,
// panel layout over the whole window, raw input, update.
// Ends with ImGui::Render(); the caller draws the draw data (or not).
void run_frame(Application& app, Frame& frame);

}  // namespace quill::gui
