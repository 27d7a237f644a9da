#pragma once
// Picture files decoded into memory at the depth they hold (8-bit, 16-bit
// or 32-bit float; grey, grey and alpha, RGB or RGBA), with limits on the
// size checked from the file's header before anything large is allocated,
// and the small premultiplied pictures the previews and thumbnails draw.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/uninit.hpp"

namespace quill {

enum class SampleDepth : std::uint8_t { U8, U16, F32 };

// Interleaved samples in the machine's byte order, rows from the top.
struct DecodedImage {
    std::uint32_t width = 0, height = 0;
    int channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    SampleDepth depth = SampleDepth::U8;
    // Left unwritten when made: a decoder writes every sample, and a damaged
    // file's decode touches only the memory it got to.
    UninitVector<std::uint8_t> data;
    // The file's own size when the decoder shrank it while decoding; 0 when
    // width and height are the file's own.
    std::uint32_t full_width = 0, full_height = 0;
};

struct DecodeLimits {
    std::uint32_t max_width = 16384;
    std::uint32_t max_height = 16384;
    std::uint64_t max_bytes = 536'870'912;  // 512 MiB of decoded samples
    // Told a decode's size in bytes once its header is read and before its
    // samples are allocated; may wait (a DecodeGate's ticket).
    std::function<void(std::uint64_t bytes)> reserve;
};

// Bounds the memory that whole-picture decodes hold at once: a decode of n
// bytes waits while others hold some and n more would pass the budget (one
// alone always runs, however large).
class DecodeGate {
public:
    explicit DecodeGate(std::uint64_t budget) : budget_(budget) {}
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;

    // A decode's share: held from hold() until it is dropped.
    class Ticket {
    public:
        explicit Ticket(DecodeGate& gate) : gate_(&gate) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { gate_->release(bytes_); }
        // Waits for room for `bytes` (a second call trades the first share in).
        void hold(std::uint64_t bytes);

    private:
        DecodeGate* gate_;
        std::uint64_t bytes_ = 0;
    };

    std::uint64_t held() const;
    // For tests: called with the asked bytes each time a decode starts to wait.
    std::function<void(std::uint64_t bytes)> on_wait;

private:
    void acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);
    mutable std::mutex lock_;
    std::condition_variable room_;
    std::uint64_t budget_;
    std::uint64_t held_ = 0;
};

// The gate of the thumbnail workers' whole-picture decodes: 192 MiB.
DecodeGate& thumbnail_decode_gate();

struct DecodeError {
    enum class Kind : std::uint8_t { Open, TooLarge, Corrupt };
    Kind kind = Kind::Corrupt;
    std::string text;  // the system's or the decoder's own words
};

enum class PictureFormat : std::uint8_t { Png, Jpeg, Gif, Bmp, Tga, Hdr, WebP, Tiff, Exr, Qoi, Pnm, Ico, Unknown };

// The format the first bytes name; Unknown when they name none.
PictureFormat sniff_picture(std::string_view head);
// The format a file name's extension names (A to Z in any case).
PictureFormat picture_format_of_name(std::string_view name);

// Decodes the file: its format by its first bytes, else by its extension.
// `fit_edge` (0 for none) lets a decoder that can shrink while decoding
// (JPEG) give a picture still at least that large on each side it needs.
std::expected<DecodedImage, DecodeError> decode_picture(const std::string& path, const DecodeLimits& limits,
                                                        std::uint32_t fit_edge = 0);

// "RGB, 8-bit", "Grey + alpha, 16-bit", "RGBA, 32-bit float", …
std::string picture_description(int channels, SampleDepth depth);

// What previews and thumbnails draw: premultiplied RGBA, 8 bits a channel,
// rows from the top, at most the asked edge on each side; with the size of
// the file's own image and the description of its pixels.
struct DecodedPicture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    std::uint32_t image_width = 0, image_height = 0;
    std::string description;
};

// The size a picture of w × h gets within edge × edge (never enlarged,
// each side at least 1).
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t edge);

// Scales (box filter) and converts a decoded image; `hdr` shows linear
// light through the sRGB curve (as float images always are).
DecodedPicture picture_from_image(const DecodedImage& image, std::uint32_t edge, bool hdr,
                                  std::uint32_t image_width, std::uint32_t image_height);

// A picture file made small: refused above 256 MiB, decoded within the
// limits, scaled to the edge and premultiplied; or the sentence why not.
// PNGs are scaled row by row as they are decoded; other pictures decoded
// whole (JPEGs shrunk while decoding) wait at thumbnail_decode_gate.
std::expected<DecodedPicture, std::string> image_thumbnail(const std::string& path, bool hdr, std::uint64_t size,
                                                           std::uint32_t edge);

// Straight RGBA (8 bits a channel) made premultiplied in place.
void premultiply_rgba(std::vector<std::uint8_t>& rgba);

}  // namespace quill
