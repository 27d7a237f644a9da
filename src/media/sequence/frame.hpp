#pragma once
// Frames of a sequence: one file read and decoded into half-float RGBA at
// the chosen size, and the display conversion that turns those values into
// 8-bit pixels through a colour view and exposure, or through a cube LUT.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/uninit.hpp"
#include "media/sequence/encoding.hpp"
#include "media/sequence/lut.hpp"
#include "saved/enums.hpp"

namespace quill {

// How a frame's samples are held.
enum class FrameForm : std::uint8_t {
    Halves,  // binary16 RGBA, four values a pixel
    // A 10-bit RGB scan as its file holds it: one 32-bit word a pixel (two
    // values of `pixels`) in the machine's byte order, red, green and blue
    // in 10 bits each from bit `word_top` down; made binary16 only as the
    // frame is shown, so a frame in memory takes its file's bytes.
    Words,
};

struct Frame {
    UninitVector<std::uint16_t> pixels;  // rows from the top, as `form` says
    std::string description;
    std::uint32_t width = 0, height = 0;
    FrameEncoding encoding = FrameEncoding::Display;
    FrameForm form = FrameForm::Halves;
    std::uint8_t word_top = 22;
    // The bytes the frame holds, as the cache counts them: its whole buffer
    // (a reused one may be larger than the frame).
    std::uint64_t byte_size() const { return 2 * std::uint64_t(pixels.capacity()); }
};

// A pixel's values as binary16 RGBA whatever the frame's form (a 10-bit
// sample v is the half nearest v / 1023, alpha 1).
std::array<std::uint16_t, 4> frame_pixel_halves(const Frame& frame, std::size_t pixel);
// All of them, as a frame held as halves holds them.
std::vector<std::uint16_t> frame_halves(const Frame& frame);

inline constexpr std::uint64_t kLargestFrameFile = 2'147'483'648;  // 2 GiB

// How server paths are recognised and read; installed by the program (the
// engine links no server layer). Without it every path is local.
struct ServerFrameReader {
    std::function<bool(std::string_view)> is_server;
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(const std::string&, std::uint64_t)> read;
};
void set_server_frame_reader(ServerFrameReader reader);

// The calling thread's pixel buffer for its next frame: a loader that finds
// one of the right size there fills it instead of a fresh one (the frame
// cache hands back the buffers of frames it let go), so memory already in
// place is written again without the system faulting in fresh pages.
UninitVector<std::uint16_t>& spare_frame_pixels();

// Reads and decodes one file at the size divisor (1, 2 or 4), or the
// sentence why not.
std::expected<Frame, std::string> load_frame(const std::string& path, std::uint32_t scale);

// The image decoders' part of load_frame, on bytes already read.
std::expected<Frame, std::string> frame_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes,
                                                   std::uint32_t scale);

// One output row of a box shrink by `scale`: each channel the sum of the
// scale × scale source values times `weight`.
void downscale_rows(std::size_t y, std::span<float> out_row, std::span<const float> source,
                    std::size_t source_width, std::uint32_t scale, float weight);

// IEEE 754 binary16 conversions: to nearest, ties to even; too large
// values become infinity, NaN stays NaN.
std::uint16_t float_to_half(float value);
float half_to_float(std::uint16_t bits);
// Many at once, on all cores, with the processor's conversion instruction
// when it has one (the same bits as float_to_half).
void floats_to_halves(std::span<const float> in, std::span<std::uint16_t> out);
// The portable conversion alone, for checking the fast one against.
void floats_to_halves_portable(std::span<const float> in, std::span<std::uint16_t> out);

// The display value of one half float under a view (never Auto) and an
// exposure multiplier.
std::uint8_t view_to_display(std::uint16_t bits, View view, float exposure_multiplier);

using DisplayTable = std::array<std::uint8_t, 65536>;
// The 65,536 values of view_to_display, built on all cores.
std::shared_ptr<const DisplayTable> build_display_table(View view, float exposure_multiplier);

std::array<std::uint8_t, 4> display_pixel_by_table(const DisplayTable& table, const std::uint16_t* pixel);
std::array<std::uint8_t, 4> display_pixel_by_lut(const Lut& lut, float exposure_multiplier,
                                                 const std::uint16_t* pixel);

// A whole frame to RGBA8 (alpha 255), on all cores.
std::vector<std::uint8_t> display_frame_by_table(const Frame& frame, const DisplayTable& table);
std::vector<std::uint8_t> display_frame_by_lut(const Frame& frame, const Lut& lut, float exposure_multiplier);
// The same into a buffer kept from frame to frame (resized to the frame).
void display_frame_by_table(const Frame& frame, const DisplayTable& table, std::vector<std::uint8_t>& out);
void display_frame_by_lut(const Frame& frame, const Lut& lut, float exposure_multiplier,
                          std::vector<std::uint8_t>& out);

// The view Automatic shows a frame of this encoding through.
View auto_view(FrameEncoding encoding);

}  // namespace quill
