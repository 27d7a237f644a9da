/*
 * Reads a picture file into memory, picks its format by the first bytes or else the extension, and
 * either hands back the decoded samples or shrinks them to a small premultiplied RGBA picture.
 * Both ways start with read_picture_file and format_of. For a thumbnail, a PNG that isn't
 * interlaced goes row by row from the decoder into RowShrinker; other pictures are decoded whole
 * and then fed through the same class by picture_from_image. Those whole decodes, JPEG aside,
 * first take a share of one shared DecodeGate, which makes them wait while other threads hold its
 * room.
 */
#include "media/picture.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <optional>

#include "base/utf8.hpp"
#include "media/picture_codecs.hpp"
#include "media/preview_kind.hpp"
#include "media/words.hpp"

namespace quill {
namespace {

// Weighed against the size image_thumbnail's caller gives; what is really read is bounded by
// DecodeLimits::max_bytes.
constexpr std::uint64_t kThumbFileLimit = 268'435'456;

// The extension of the text after the last "/": not base/path's name, as a
// path ending in "/" has none here.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return extension(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// substr clamps, so a head shorter than the magic compares unequal instead of being read past its
// end.
bool starts(std::string_view head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

// `index` counts samples, not bytes. The wider samples are copied out with memcpy, as a row of
// bytes promises no alignment. Integers map to 0..1, but floats pass as they are and may lie
// outside that range or be NaN: to_byte and srgb_encode deal with those.
float sample_at(const std::uint8_t* data, SampleDepth depth, std::size_t index) {
    switch (depth) {
        case SampleDepth::U8: return data[index] / 255.0f;
        case SampleDepth::U16: {
            std::uint16_t v;
            std::memcpy(&v, data + index * 2, 2);
            return v / 65535.0f;
        }
        case SampleDepth::F32: {
            float v;
            std::memcpy(&v, data + index * 4, 4);
            return v;
        }
    }
    return 0;
}

// One pixel of interleaved samples as RGBA floats.
void pixel_rgba(const std::uint8_t* data, int channels, SampleDepth depth, std::size_t pixel, float out[4]) {
    const std::size_t base = pixel * static_cast<std::size_t>(channels);
    switch (channels) {
        case 1: out[0] = out[1] = out[2] = sample_at(data, depth, base); out[3] = 1; break;
        case 2:
            out[0] = out[1] = out[2] = sample_at(data, depth, base);
            out[3] = sample_at(data, depth, base + 1);
            break;
        case 3:
            for (int c = 0; c < 3; ++c) out[c] = sample_at(data, depth, base + c);
            out[3] = 1;
            break;
        default:
            for (int c = 0; c < 4; ++c) out[c] = sample_at(data, depth, base + c);
            break;
    }
}

// The negated test sends NaN to 0 along with the negatives, so lround sees only values between 0
// and 1: 0.5 gives 127.5, rounded to 128.
std::uint8_t to_byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// Clamped first, so that pow gets neither a negative nor a NaN. Linear 0.5 becomes about 0.735,
// which to_byte makes 188.
float srgb_encode(float v) {
    if (!(v > 0)) v = 0;
    if (v > 1) v = 1;
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

// Tga is never the answer here: such a file comes out Unknown and is left to its extension in
// format_of.
PictureFormat sniff_picture(std::string_view h) {
    if (starts(h, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts(h, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
    if (starts(h, "GIF87a") || starts(h, "GIF89a")) return PictureFormat::Gif;
    if (starts(h, "BM")) return PictureFormat::Bmp;
    // Bytes 4 to 7 hold the RIFF chunk's size, so the two names are compared apart. The length
    // test comes first because substr throws when it starts past the end.
    if (h.size() >= 12 && starts(h, "RIFF") && h.substr(8, 4) == "WEBP") return PictureFormat::WebP;
    // The length is given because a literal is otherwise cut at its first NUL: "MM\0*" would
    // shrink to "MM" and match plain text.
    if (starts(h, std::string_view("II*\0", 4)) || starts(h, std::string_view("MM\0*", 4))) return PictureFormat::Tiff;
    if (starts(h, "\x76\x2F\x31\x01")) return PictureFormat::Exr;
    if (starts(h, "qoif")) return PictureFormat::Qoi;
    if (starts(h, "#?RADIANCE") || starts(h, "#?RGBE")) return PictureFormat::Hdr;
    // Two characters alone would match much ordinary text, so white space or a comment sign must
    // follow them.
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' &&
        (h[2] == ' ' || h[2] == '\n' || h[2] == '\r' || h[2] == '\t' || h[2] == '#'))
        return PictureFormat::Pnm;
    // Without its length this magic would be empty and match every file.
    if (starts(h, std::string_view("\0\0\1\0", 4))) return PictureFormat::Ico;
    return PictureFormat::Unknown;
}

PictureFormat picture_format_of_name(std::string_view name) {
    const std::string ext = lower(extension_of(name));
    if (ext == "png") return PictureFormat::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return PictureFormat::Jpeg;
    if (ext == "gif") return PictureFormat::Gif;
    if (ext == "bmp") return PictureFormat::Bmp;
    if (ext == "tga") return PictureFormat::Tga;
    if (ext == "hdr") return PictureFormat::Hdr;
    if (ext == "webp") return PictureFormat::WebP;
    if (ext == "tif" || ext == "tiff") return PictureFormat::Tiff;
    if (ext == "exr") return PictureFormat::Exr;
    if (ext == "qoi") return PictureFormat::Qoi;
    if (ext == "pbm" || ext == "pgm" || ext == "ppm" || ext == "pnm") return PictureFormat::Pnm;
    if (ext == "ico") return PictureFormat::Ico;
    return PictureFormat::Unknown;
}

namespace {

// The whole file in memory, within the limit on bytes: every decoder reads
// from there.
std::expected<std::string, DecodeError> read_picture_file(const std::string& path, const DecodeLimits& limits) {
    const int fd = open_regular_file(path);
    if (fd < 0) {
        // open_regular_file gives a failure as a negated errno value.
        const int err = -fd;
        char buf[256];
        return std::unexpected(DecodeError{DecodeError::Kind::Open,
                                           err == EINVAL ? std::string("not a regular file")
                                                         : std::string(::strerror_r(err, buf, sizeof buf))});
    }
    std::string bytes;
    // Room for the file as it is now, so that it is not copied as it grows.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0 && std::uint64_t(st.st_size) <= limits.max_bytes)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    // Reads to the end of the file rather than to the size fstat gave, as that size only serves
    // the reservation and the file may change meanwhile.
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may set errno itself.
            const int err = errno;
            ::close(fd);
            char buf[256];
            return std::unexpected(DecodeError{DecodeError::Kind::Open, ::strerror_r(err, buf, sizeof buf)});
        }
        if (r == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(r));
        // Tested after each append, so at most one chunk beyond the limit is ever held; a file of
        // exactly max_bytes passes.
        if (bytes.size() > limits.max_bytes)
            return ::close(fd), std::unexpected(DecodeError{DecodeError::Kind::TooLarge, "file too large"});
    }
    ::close(fd);
    return bytes;
}

// The format by the first bytes, else by the extension.
PictureFormat format_of(std::string_view bytes, const std::string& path) {
    // Sixteen bytes cover the longest test in sniff_picture, WebP's twelve. The content wins over
    // the name: a PNG called x.jpg is decoded as PNG.
    const PictureFormat format = sniff_picture(bytes.substr(0, 16));
    return format != PictureFormat::Unknown ? format : picture_format_of_name(path);
}

}  // namespace

// limits.max_bytes bounds the file's own bytes here and the decoded samples again in the decoder.
// The file's bytes stay in memory until the decode returns.
std::expected<DecodedImage, DecodeError> decode_picture(const std::string& path, const DecodeLimits& limits,
                                                        std::uint32_t fit_edge) {
    auto bytes = read_picture_file(path, limits);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return decode_picture_bytes(*bytes, format_of(*bytes, path), limits, fit_edge);
}

std::string picture_description(int channels, SampleDepth depth) {
    const char* ch = channels == 1 ? "Grey" : channels == 2 ? "Grey + alpha" : channels == 3 ? "RGB" : "RGBA";
    const char* d = depth == SampleDepth::U8 ? "8-bit" : depth == SampleDepth::U16 ? "16-bit" : "32-bit float";
    return fmt::format("{}, {}", ch, d);
}

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t edge) {
    if (w <= edge && h <= edge) return {w, h};
    // The tighter side sets the one factor for both: 4000 × 3000 within 256 gives 0.064, so 256 ×
    // 192. A thin 10000 × 10 gives 0.0256, and its height of 0.256 would round to 0 without the
    // floor of 1.
    const double f = std::min(double(edge) / w, double(edge) / h);
    const auto nw = static_cast<std::uint32_t>(std::max<long>(1, std::lround(w * f)));
    const auto nh = static_cast<std::uint32_t>(std::max<long>(1, std::lround(h * f)));
    return {nw, nh};
}

void premultiply_rgba(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        // Adding 127 rounds to the nearest: 200 at alpha 127 is 25527 / 255 = 100, where plain
        // division gives 99. Running this twice over the same pixels would darken them twice.
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
    }
}

namespace {

// The box filter of picture_from_image fed one source row at a time, rows
// in order from the top, so that a decoder need not hold the whole
// picture: output row oy averages source rows [y0, y1) and, within them,
// columns [x0, x1) for each output column, the ranges following one
// another without gaps.
class RowShrinker {
public:
    RowShrinker(std::uint32_t sw, std::uint32_t sh, std::uint32_t ow, std::uint32_t oh, int channels,
                SampleDepth depth, bool linear)
        : sw_(sw), sh_(sh), ow_(ow), oh_(oh), channels_(channels), depth_(depth), linear_(linear),
          sums_(std::size_t(ow) * 4, 0.0), counts_(ow, 0), x0_(ow), x1_(ow), pixels_(std::size_t(ow) * oh * 4) {
        // Ten columns into four give [0, 2), [2, 5), [5, 7) and [7, 10). The floor of one column
        // keeps finish_row from dividing by a count of 0.
        for (std::uint32_t ox = 0; ox < ow; ++ox) {
            x0_[ox] = static_cast<std::uint32_t>(std::uint64_t(ox) * sw / ow);
            x1_[ox] = std::max(x0_[ox] + 1, static_cast<std::uint32_t>(std::uint64_t(ox + 1) * sw / ow));
        }
    }

    // The next source row.
    void add_row(const std::uint8_t* row) {
        // Once the last output row is written, a further row would end in a write past pixels_.
        if (oy_ >= oh_) return;
        float px[4];
        for (std::uint32_t ox = 0; ox < ow_; ++ox) {
            for (std::uint32_t x = x0_[ox]; x < x1_[ox]; ++x) {
                pixel_rgba(row, channels_, depth_, x, px);
                for (int c = 0; c < 4; ++c) sums_[ox * 4 + c] += px[c];
            }
            counts_[ox] += x1_[ox] - x0_[ox];
        }
        // Counted before the comparison, so y_ is the exclusive end of the rows taken: ten rows
        // into four close an output row when it reaches 2, 5, 7 and 10. One source row closes at
        // most one output row, so the output must not be taller than the source; scaled_frame sees
        // to that.
        ++y_;
        const std::uint32_t y1 =
            std::max(row_start(oy_) + 1, static_cast<std::uint32_t>(std::uint64_t(oy_ + 1) * sh_ / oh_));
        if (y_ >= y1) finish_row();
    }

    // The premultiplied pixels, once every source row came.
    std::vector<std::uint8_t> finish() {
        // pixels_ holds straight alpha until here. It is then moved out, so this may be called
        // only once.
        premultiply_rgba(pixels_);
        return std::move(pixels_);
    }

private:
    // Widened before multiplying, as the product of two 32-bit sizes may not fit in 32 bits.
    std::uint32_t row_start(std::uint32_t oy) const { return static_cast<std::uint32_t>(std::uint64_t(oy) * sh_ / oh_); }

    void finish_row() {
        for (std::uint32_t ox = 0; ox < ow_; ++ox) {
            std::uint8_t* d = &pixels_[(std::size_t(oy_) * ow_ + ox) * 4];
            const double n = counts_[ox];
            for (int c = 0; c < 4; ++c) {
                const float v = static_cast<float>(sums_[ox * 4 + c] / n);
                // The average is taken on the samples as stored and the curve applied after it, so
                // linear light is averaged as light. Alpha is coverage and never goes through the
                // curve.
                d[c] = (linear_ && c < 3) ? to_byte(srgb_encode(v)) : to_byte(v);
            }
        }
        // Both start again from zero for the next output row; leftovers would bleed one box into
        // the next.
        std::fill(sums_.begin(), sums_.end(), 0.0);
        std::fill(counts_.begin(), counts_.end(), 0u);
        ++oy_;
    }

    std::uint32_t sw_, sh_, ow_, oh_;
    int channels_;
    SampleDepth depth_;
    bool linear_;
    // Four running sums for each output column, in double so that a large box of float samples
    // loses little precision.
    std::vector<double> sums_;
    std::vector<std::uint32_t> counts_, x0_, x1_;
    std::vector<std::uint8_t> pixels_;
    // Source rows taken so far, and the output row now being filled.
    std::uint32_t y_ = 0, oy_ = 0;
};

// The scaled picture's frame: its size (following the file's own image,
// never more than the samples there are) and description; no pixels yet.
DecodedPicture scaled_frame(std::uint32_t sw, std::uint32_t sh, int channels, SampleDepth depth, std::uint32_t edge,
                            bool hdr, std::uint32_t image_width, std::uint32_t image_height) {
    DecodedPicture out;
    out.image_width = image_width;
    out.image_height = image_height;
    out.description = picture_description(channels, depth);
    if (hdr) out.description += " · linear, shown as sRGB";
    // An empty picture keeps a size of 0 × 0, with only its description and the file's size set.
    if (sw == 0 || sh == 0) return out;
    // A decoder that shrank while decoding gave fewer pixels to average.
    const auto [nw, nh] = fit_within(image_width ? image_width : sw, image_height ? image_height : sh, edge);
    // Capped at the samples at hand, which gives RowShrinker at least one source column and row
    // for each output pixel.
    out.width = std::min(nw, sw);
    out.height = std::min(nh, sh);
    return out;
}

// Integer samples count as linear only when the caller says so; floats do regardless of `hdr`.
bool shown_linear(bool hdr, SampleDepth depth) { return hdr || depth == SampleDepth::F32; }

// A PNG scaled row by row as it is decoded; nothing when it must be
// decoded whole (interlaced).
std::optional<std::expected<DecodedPicture, DecodeError>> png_thumbnail(std::string_view bytes,
                                                                        const DecodeLimits& limits,
                                                                        std::uint32_t edge, bool hdr) {
    // Both are filled by the first callback, which decode_png_rows runs before it hands on any
    // row, so the row callback can rely on the shrinker being there.
    DecodedPicture out;
    std::optional<RowShrinker> shrinker;
    auto streamed = decode_png_rows(
        bytes, limits,
        [&](std::uint32_t w, std::uint32_t h, int channels, SampleDepth depth) {
            out = scaled_frame(w, h, channels, depth, edge, hdr, w, h);
            shrinker.emplace(w, h, out.width, out.height, channels, depth, shown_linear(hdr, depth));
            return true;
        },
        [&](std::uint32_t, const std::uint8_t* row) { shrinker->add_row(row); });
    if (!streamed) return std::unexpected(std::move(streamed.error()));
    // This first callback always accepts, so false can only mean the decoder declined an
    // interlaced file before calling it.
    if (!*streamed) return std::nullopt;
    out.pixels = shrinker->finish();
    return out;
}

// Gives the error already wrapped in image_thumbnail's own return type. The decoder's text is
// dropped for TooLarge and kept for the other kinds.
std::expected<DecodedPicture, std::string> thumbnail_failure(const DecodeError& error) {
    switch (error.kind) {
        case DecodeError::Kind::Open: return std::unexpected("Couldn't open it: " + error.text);
        case DecodeError::Kind::TooLarge: return std::unexpected(std::string("Too large to preview safely."));
        case DecodeError::Kind::Corrupt: break;
    }
    return std::unexpected("Couldn't read the image: " + error.text);
}

}  // namespace

DecodedPicture picture_from_image(const DecodedImage& img, std::uint32_t edge, bool hdr, std::uint32_t image_width,
                                  std::uint32_t image_height) {
    DecodedPicture out =
        scaled_frame(img.width, img.height, img.channels, img.depth, edge, hdr, image_width, image_height);
    if (img.width == 0 || img.height == 0) return out;
    RowShrinker shrinker(img.width, img.height, out.width, out.height, img.channels, img.depth,
                         shown_linear(hdr, img.depth));
    // Rows are packed without padding: 100 RGB pixels at 16 bits take 600 bytes.
    const std::size_t stride = std::size_t(img.width) * img.channels *
                               (img.depth == SampleDepth::U8 ? 1 : img.depth == SampleDepth::U16 ? 2 : 4);
    for (std::uint32_t y = 0; y < img.height; ++y) shrinker.add_row(img.data.data() + y * stride);
    out.pixels = shrinker.finish();
    return out;
}

void DecodeGate::acquire(std::uint64_t bytes) {
    std::unique_lock guard(lock_);
    // The test for an empty gate lets a request above the whole budget run alone instead of
    // waiting forever. With a budget of 192 MiB and 150 held, a request for 100 waits.
    const auto fits = [&] { return held_ == 0 || held_ + bytes <= budget_; };
    if (!fits()) {
        if (on_wait) {
            // Called without the lock, so that the callback may itself call held(), which takes
            // the same mutex.
            guard.unlock();
            on_wait(bytes);
            guard.lock();
        }
        // Tests the condition again before sleeping, as room may have come while the lock was let
        // go.
        room_.wait(guard, fits);
    }
    held_ += bytes;
}

void DecodeGate::release(std::uint64_t bytes) {
    // A ticket that never held anything releases 0 when it is dropped; nobody needs waking for
    // that.
    if (bytes == 0) return;
    std::lock_guard guard(lock_);
    held_ -= bytes;
    // Wakes every waiter, since they ask for different sizes and a single one woken might still
    // not fit while another would.
    room_.notify_all();
}

std::uint64_t DecodeGate::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

void DecodeGate::Ticket::hold(std::uint64_t bytes) {
    // The old share goes back first, so a ticket never waits for room it holds itself. bytes_ is 0
    // until acquire returns, so if that throws the destructor gives back nothing it doesn't hold.
    gate_->release(std::exchange(bytes_, 0));
    gate_->acquire(bytes);
    bytes_ = bytes;
}

DecodeGate& thumbnail_decode_gate() {
    // Made on the first call, once even when several threads arrive together, and shared by all
    // callers from then on.
    static DecodeGate gate(201'326'592);
    return gate;
}

std::expected<DecodedPicture, std::string> image_thumbnail(const std::string& path, bool hdr, std::uint64_t size,
                                                           std::uint32_t edge) {
    if (size > kThumbFileLimit) return std::unexpected(fmt::format("Too big to preview ({}).", media_size_text(size)));
    DecodeLimits limits;
    auto bytes = read_picture_file(path, limits);
    if (!bytes) return thumbnail_failure(bytes.error());
    const PictureFormat format = format_of(*bytes, path);
    if (format == PictureFormat::Png) {
        // An empty result means interlaced: the file then falls through to the whole decode below,
        // gate included.
        if (auto pic = png_thumbnail(*bytes, limits, edge, hdr)) {
            if (!*pic) return thumbnail_failure(pic->error());
            return std::move(**pic);
        }
    }
    // Whole pictures wait for room in the gate; JPEG shrinks while decoding.
    DecodeGate::Ticket ticket(thumbnail_decode_gate());
    // check_picture_size calls this once the decoder knows the size and before it allocates. The
    // ticket is declared before the image and so outlives it: the share is given back only after
    // the samples are freed.
    if (format != PictureFormat::Jpeg) limits.reserve = [&](std::uint64_t n) { ticket.hold(n); };
    auto image = decode_picture_bytes(*bytes, format, limits, edge);
    if (!image) return thumbnail_failure(image.error());
    // A JPEG of 4000 × 3000 may arrive as 500 × 375; the file's own size is still what the result
    // reports and what the fit is worked out from.
    const std::uint32_t w = image->full_width ? image->full_width : image->width;
    const std::uint32_t h = image->full_height ? image->full_height : image->height;
    return picture_from_image(*image, edge, hdr, w, h);
}

}  // namespace quill
