#pragma once
// A screen rectangle in points, as panels, the map and hit tests use it.

namespace quill {

struct Rect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    bool contains(float x, float y) const { return min_x <= x && x <= max_x && min_y <= y && y <= max_y; }
    bool operator==(const Rect&) const = default;
};

}  // namespace quill
