#pragma once
// What the application gets each frame from the window framework: the
// toolkit context, the frame's input with key consumption, the panel
// layout, the fonts, and the host's services (repaint requests from any
// thread, clipboard, closing the window, opening an address).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "base/repaint.hpp"
#include "gui/panels.hpp"

struct ImGuiContext;

namespace quill::gui {

// The services of the window around the frame (interface thread only).
class Host {
public:
    virtual ~Host() = default;
    virtual void set_clipboard(const std::string& text) = 0;
    virtual std::string clipboard() = 0;
    virtual void close_window() = 0;
    virtual void open_url(const std::string& address) = 0;
    // Whether the program may ask servers on the internet (the update check).
    virtual bool network_allowed() const { return true; }
};

struct Frame {
    ImGuiContext* context = nullptr;
    FrameInput* input = nullptr;
    Panels* panels = nullptr;
    const Fonts* fonts = nullptr;
    std::shared_ptr<Repainter> repaint;
    Host* host = nullptr;
    float width = 0, height = 0;  // the window's inner size in points
    std::chrono::steady_clock::time_point now{};

    void request_repaint() const { if (repaint) repaint->request(); }
    void request_repaint_after(std::chrono::milliseconds d) const { if (repaint) repaint->request_after(d); }
};

}  // namespace quill::gui
