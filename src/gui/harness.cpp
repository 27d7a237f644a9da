/*
 * Drives interface frames with no window, from scripted input. Input calls write to the toolkit's
 * io state and to the pending input; frame() makes the pending input current, runs the application
 * once with it, then lets go of the scripted keys and modifiers. click() and drag() are built from
 * these calls and run frames themselves. Repaint requests made through the frame are recorded
 * under a lock, so a test can read them back.
 */
#include "gui/harness.hpp"

#include <imgui.h>

#include <mutex>
#include <stdexcept>

namespace quill::gui {

class Harness::RecordingRepainter final : public Repainter {
public:
    void request() override {
        std::lock_guard g(lock_);
        ++requests_;
    }
    void request_after(std::chrono::milliseconds d) override {
        std::lock_guard g(lock_);
        delays_.push_back(d);
    }
    int requests() const {
        std::lock_guard g(lock_);
        return requests_;
    }
    std::vector<std::chrono::milliseconds> delays() const {
        std::lock_guard g(lock_);
        return delays_;
    }
    void clear() {
        std::lock_guard g(lock_);
        requests_ = 0;
        delays_.clear();
    }

private:
    mutable std::mutex lock_;
    int requests_ = 0;
    std::vector<std::chrono::milliseconds> delays_;
};

Harness::Harness(float width, float height) : width_(width), height_(height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    configure_io(io);
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    auto built = build_fonts(*io.Fonts);
    if (!built) throw std::runtime_error(built.error().message);
    fonts_ = *built;
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    recorder_ = std::make_shared<RecordingRepainter>();
    // The same object under two types: recorder_ reads the counts back, repainter_ is what frames
    // are given.
    repainter_ = recorder_;
    clock_ = std::chrono::steady_clock::now();
    // The toolkit's value for no mouse position, so nothing is hovered before the first move.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    attach_draw_log(&draw_log_);
}

Harness::~Harness() { ImGui::DestroyContext(context_); }

void Harness::frame() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    input_ = std::move(pending_);
    pending_ = FrameInput{};
    // Modifiers and pointer presence are states rather than events, so they carry over; the rest
    // of the pending input starts empty.
    pending_.mods = input_.mods;
    pending_.pointer_inside = input_.pointer_inside;
    // Time moves by a fixed step, not by the real clock: ten frames are 160 ms however long they
    // take to run.
    clock_ += std::chrono::milliseconds(16);
    draw_log_.clear();

    Frame f;
    f.context = context_;
    f.input = &input_;
    f.panels = &panels_;
    f.fonts = &fonts_;
    f.repaint = repainter_;
    f.host = this;
    f.width = width_;
    f.height = height_;
    f.now = clock_;
    struct Nothing final : Application {
        void update(Frame&) override {}
        void save(SettingsStore&) override {}
    } nothing;
    // With no application set, an empty one stands in, so the toolkit's frame still runs.
    run_frame(app_ ? *app_ : nothing, f);

    // Releases scripted for after this frame.
    for (Key k : release_after_) io.KeysDown[static_cast<int>(k)] = false;
    release_after_.clear();
    if (release_mouse_after_) {
        io.MouseDown[release_button_] = false;
        release_mouse_after_ = false;
    }
    io.MouseWheel = io.MouseWheelH = 0;
    feed_mods(io, pending_, Mods{});
}

void Harness::move_mouse(float x, float y) { feed_mouse_pos(ImGui::GetIO(), pending_, x, y); }
void Harness::mouse_leaves() { feed_mouse_left(ImGui::GetIO(), pending_); }

void Harness::key(Key k, Mods mods) {
    ImGui::SetCurrentContext(context_);
    feed_key(ImGui::GetIO(), pending_, k, true, mods);
    // Released only once the next frame has run, so that frame sees the key down. Keys scripted
    // before the same frame are down together.
    release_after_.push_back(k);
}

void Harness::type(const std::string& text) {
    ImGui::SetCurrentContext(context_);
    feed_text(ImGui::GetIO(), pending_, text);
}

void Harness::wheel(float dx, float dy) {
    ImGui::SetCurrentContext(context_);
    feed_wheel(ImGui::GetIO(), pending_, dx, dy);
}

void Harness::extra_button(MouseExtra which) { pending_.extra_clicks.push_back(which); }

void Harness::click(float x, float y, int button) {
    ImGui::SetCurrentContext(context_);
    move_mouse(x, y);
    frame();  // hover first, as a real pointer would
    // Press and release need a frame each: the toolkit samples the button once per frame and would
    // miss a press undone before it.
    feed_mouse_button(ImGui::GetIO(), button, true);
    frame();
    feed_mouse_button(ImGui::GetIO(), button, false);
    frame();
}

void Harness::drag(float x0, float y0, float x1, float y1, int button) {
    ImGui::SetCurrentContext(context_);
    move_mouse(x0, y0);
    frame();
    feed_mouse_button(ImGui::GetIO(), button, true);
    frame();
    // A stop halfway gives a frame of movement with the button held: from (0, 0) to (100, 40) it
    // is at (50, 20).
    move_mouse((x0 + x1) / 2, (y0 + y1) / 2);
    frame();
    move_mouse(x1, y1);
    frame();
    feed_mouse_button(ImGui::GetIO(), button, false);
    frames(2);
}

void Harness::resize(float width, float height) {
    width_ = width;
    height_ = height;
}

int Harness::repaint_requests() const { return recorder_->requests(); }

std::vector<std::chrono::milliseconds> Harness::repaint_delays() const { return recorder_->delays(); }

void Harness::clear_repaints() { recorder_->clear(); }

}  // namespace quill::gui
