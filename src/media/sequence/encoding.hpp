#pragma once
// How a frame's values are meant, which picks the colour view Automatic
// shows it through.
#include <cstdint>

namespace quill {

enum class FrameEncoding : std::uint8_t {
    Linear = 0,   // float images, linear DPX: shown as sRGB
    Display = 1,  // 8- and 16-bit images, video DPX: shown as stored
    Log = 2,      // printing-density and log DPX: shown through the Cineon curve
};

}  // namespace quill
