#pragma once
// The panel model of the window: panels along the top, bottom and sides,
// each with an id, a default, minimum and maximum size and optionally a
// resizable inner edge; a panel drawn earlier takes the outer space; the
// central panel takes what is left. Sizes the user dragged are kept by id.
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.hpp"

namespace quill::gui {

enum class PanelSide { Top, Bottom, Left, Right };

struct PanelOptions {
    float default_size = 0;  // 0: as large as the contents (remembered from the last frame)
    float min_size = 0;
    float max_size = std::numeric_limits<float>::infinity();
    bool resizable = false;
};

class Panels {
public:
    // Starts a frame's layout over the whole window.
    void begin_frame(Rect screen);

    // Draws a panel along a side; returns its rectangle.
    Rect panel(PanelSide side, const std::string& id, const PanelOptions& options,
               const std::function<void()>& body);
    // Draws the central panel in the space that is left; returns its rectangle.
    Rect central(const std::string& id, const std::function<void()>& body);

    // The fill of the panels (RGBA 0..1); without one they take the
    // toolkit's window fill.
    void set_fill(std::optional<std::array<float, 4>> fill) { fill_ = fill; }

    // Draws the drag bands of the resizable edges, above the panels.
    void end_frame();

    // True when a panel's size settled differently from the last frame, so
    // the layout needs one more frame.
    bool layout_changed() const { return changed_; }

private:
    bool begin_window(const std::string& name, Rect r);
    // The size kept for a panel (its width for side panels, height otherwise).
    std::optional<float> stored_size(const std::string& id) const;

    Rect remaining_;  // the space not yet taken by a panel
    std::optional<std::array<float, 4>> fill_;
    std::map<std::string, float> sizes_;
    std::map<std::string, float> content_sizes_;
    bool changed_ = false;
    struct Grip {
        std::string id;
        PanelSide side;
        Rect band;
        float size;
        float most;  // the largest size the window allows now
        PanelOptions options;
    };
    std::vector<Grip> grips_;
};

}  // namespace quill::gui
