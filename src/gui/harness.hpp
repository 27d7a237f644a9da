#pragma once
// A window-less frame driver for tests: an ImGui context with the real
// fonts built into its atlas, scripted pointer, keys and text, and frames
// of an Application (or of any drawing function) run without a renderer.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw_log.hpp"
#include "gui/shell.hpp"

namespace quill::gui {

class Harness final : public Host {
public:
    explicit Harness(float width = 1280, float height = 820);
    ~Harness() override;
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The application the frames run; may be set after construction.
    void set_app(Application* app) { app_ = app; }

    // One frame with the input scripted since the last frame.
    void frame();
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // Scripted input, taken by the next frame.
    void move_mouse(float x, float y);
    void mouse_leaves();
    void key(Key key, Mods mods = {});  // a press in the next frame, released after it
    void type(const std::string& text);
    void wheel(float dx, float dy);
    void extra_button(MouseExtra which);
    // Moves there, presses in one frame and releases in the next (three
    // frames: hover, press, release).
    void click(float x, float y, int button = 0);
    // Presses at one point, moves to the other over two frames, releases
    // (six frames).
    void drag(float x0, float y0, float x1, float y1, int button = 0);
    void resize(float width, float height);
    // Moves the frames' clock on, as if that much time passed before the next frame.
    void advance_clock(std::chrono::milliseconds d) { clock_ += d; }

    ImGuiContext* context() const { return context_; }
    const Fonts& fonts() const { return fonts_; }
    FrameInput& last_input() { return input_; }
    // The controls the panels noted in the last frame (cleared as each
    // frame starts).
    const DrawLog& draw_log() const { return draw_log_; }

    // What the frames asked of the host.
    bool close_requested = false;
    int repaint_requests() const;
    std::vector<std::chrono::milliseconds> repaint_delays() const;
    void clear_repaints();

    // The clipboard is kept here; addresses are not opened.
    void set_clipboard(const std::string& text) override { clipboard_text_ = text; }
    std::string clipboard() override { return clipboard_text_; }
    void close_window() override { close_requested = true; }
    void open_url(const std::string& address) override { opened_urls.push_back(address); }
    // Frames reach no server unless a test allows it.
    bool network = false;
    bool network_allowed() const override { return network; }
    std::vector<std::string> opened_urls;

private:
    // A repainter that only counts what was asked of it (any thread).
    class RecordingRepainter;

    Application* app_ = nullptr;
    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
    Panels panels_;
    FrameInput input_;       // the input of the frame being run
    FrameInput pending_;     // scripted for the next frame
    std::vector<Key> release_after_;
    bool release_mouse_after_ = false;
    int release_button_ = 0;
    float width_, height_;
    std::string clipboard_text_;
    DrawLog draw_log_;  // attached to context_
    std::shared_ptr<RecordingRepainter> recorder_;
    std::shared_ptr<Repainter> repainter_;
    std::chrono::steady_clock::time_point clock_;
};

}  // namespace quill::gui
