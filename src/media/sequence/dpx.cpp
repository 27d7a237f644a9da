#include "media/sequence/dpx.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "media/sequence/frame.hpp"

namespace quill {
namespace {

constexpr const char* kHeaderShort = "The DPX header is cut short.";
constexpr const char* kDataShort = "The DPX image data is cut short.";
constexpr std::uint32_t kMaxSide = 16384;

std::uint32_t word_at(const std::uint8_t* p, DpxOrder order) {
    if (order == DpxOrder::Big)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::uint16_t half_at(const std::uint8_t* p, DpxOrder order) {
    return order == DpxOrder::Big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The bytes of a row that must be in the file: its samples, without the
// padding that rounds the row up to a word.
std::uint64_t row_needed(std::uint64_t c, unsigned bits, unsigned packing) {
    if (bits == 8) return c;
    if (bits == 16 || (bits == 12 && packing != 0)) return 2 * c;
    if (bits == 10 && packing != 0) return 4 * ceil_div(c, 3);
    return 4 * ceil_div(bits * c, 32);  // packed 10 or 12 bits
}

struct Descriptor {
    int samples = 0;
    const char* name = "";
    int channel[4] = {0, 1, 2, 3};  // where sample k goes (0 red … 3 alpha)
};

std::optional<Descriptor> descriptor_of(std::uint8_t d) {
    switch (d) {
        case 1: case 2: case 3: case 6: case 8: return Descriptor{1, "Grey", {0, 0, 0, 0}};
        case 50: return Descriptor{3, "RGB", {0, 1, 2, 3}};
        case 51: return Descriptor{4, "RGBA", {0, 1, 2, 3}};
        case 52: return Descriptor{4, "ABGR", {3, 2, 1, 0}};
        default: return std::nullopt;
    }
}

}  // namespace

std::expected<std::uint8_t, std::string> dpx_u8_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset >= bytes.size()) return std::unexpected(std::string(kHeaderShort));
    return bytes[offset];
}

std::expected<std::uint16_t, std::string> dpx_u16_at(std::span<const std::uint8_t> bytes, DpxOrder order,
                                                     std::size_t offset) {
    if (bytes.size() < 2 || offset > bytes.size() - 2) return std::unexpected(std::string(kHeaderShort));
    return half_at(bytes.data() + offset, order);
}

std::expected<std::uint32_t, std::string> dpx_u32_at(std::span<const std::uint8_t> bytes, DpxOrder order,
                                                     std::size_t offset) {
    if (bytes.size() < 4 || offset > bytes.size() - 4) return std::unexpected(std::string(kHeaderShort));
    return word_at(bytes.data() + offset, order);
}

std::uint64_t dpx_row_bytes(std::uint64_t c, unsigned bits, unsigned packing) {
    if (bits == 8) return 4 * ceil_div(c, 4);
    if (bits == 16) return 4 * ceil_div(c, 2);
    if (packing == 1 || packing == 2) {
        if (bits == 10) return 4 * ceil_div(c, 3);
        if (bits == 12) return 4 * ceil_div(c, 2);
    }
    if (packing == 0 && (bits == 10 || bits == 12)) return 4 * ceil_div(bits * c, 32);
    return 0;
}

std::expected<std::size_t, std::string> read_dpx_row(std::span<const std::uint8_t> data, DpxOrder order,
                                                     std::size_t position, unsigned bits, unsigned packing,
                                                     std::span<std::uint32_t> out) {
    const std::uint64_t c = out.size();
    const std::uint64_t stride = dpx_row_bytes(c, bits, packing);
    if (stride == 0) return std::unexpected(fmt::format("{}-bit DPX (packing {}) isn't supported.", bits, packing));
    if (position > data.size() || row_needed(c, bits, packing) > data.size() - position)
        return std::unexpected(std::string(kDataShort));
    const std::uint8_t* p = data.data() + position;
    if (bits == 8) {
        for (std::uint64_t i = 0; i < c; ++i) out[i] = p[i];
    } else if (bits == 16) {
        for (std::uint64_t i = 0; i < c; ++i) out[i] = half_at(p + 2 * i, order);
    } else if (bits == 12 && packing != 0) {
        for (std::uint64_t i = 0; i < c; ++i) {
            const std::uint16_t h = half_at(p + 2 * i, order);
            out[i] = packing == 1 ? h >> 4 : h & 0x0FFFu;
        }
    } else if (bits == 10 && packing != 0) {
        // Three samples a word, the first in the top bits.
        const int top = packing == 1 ? 22 : 20;
        const std::uint64_t whole = c / 3;
        std::uint32_t* o = out.data();
        for (std::uint64_t k = 0; k < whole; ++k, o += 3) {
            const std::uint32_t w = word_at(p + 4 * k, order);
            o[0] = (w >> top) & 0x3FFu;
            o[1] = (w >> (top - 10)) & 0x3FFu;
            o[2] = (w >> (top - 20)) & 0x3FFu;
        }
        if (whole * 3 < c) {
            const std::uint32_t w = word_at(p + 4 * whole, order);
            for (std::uint64_t i = whole * 3; i < c; ++i) out[i] = (w >> (top - 10 * int(i - whole * 3))) & 0x3FFu;
        }
    } else {
        // Packed: the row's words form one stream of bits, most significant first.
        const std::uint32_t mask = (1u << bits) - 1;
        std::uint64_t bit = 0;
        for (std::uint64_t i = 0; i < c; ++i, bit += bits) {
            const std::uint64_t word = bit / 32;
            const unsigned offset = unsigned(bit % 32);
            std::uint64_t pair = std::uint64_t(word_at(p + 4 * word, order)) << 32;
            if (offset + bits > 32) pair |= word_at(p + 4 * (word + 1), order);
            out[i] = std::uint32_t(pair >> (64 - offset - bits)) & mask;
        }
    }
    return position + stride;
}

namespace {

// What the header says, every check passed: where the rows are and how to
// read them.
struct DpxLayout {
    DpxImage image;  // size, description and encoding; no pixels
    std::span<const std::uint8_t> data;  // the image data in memory; empty when read from a file
    std::uint64_t data_offset = 0, data_size = 0;  // where the image data is in the file, and its bytes
    std::uint64_t samples = 0, stride = 0;  // a row's samples and bytes
    Descriptor desc;
    DpxOrder order = DpxOrder::Big;
    unsigned bits = 0, packing = 0;
    bool flip = false, mirror = false;
    // The scans' own layout: RGB in 10 bits, three samples a 32-bit word
    // (one word a pixel), not mirrored.
    bool filled_rgb10() const {
        return desc.samples == 3 && desc.channel[0] == 0 && desc.channel[1] == 1 && desc.channel[2] == 2 &&
               !mirror && bits == 10 && packing != 0;
    }
    // Where red's 10 bits start in such a word: method A pads at the
    // bottom, method B at the top.
    unsigned word_top() const { return packing == 1 ? 22 : 20; }
};

// `bytes`: the file's first bytes (all of it, or at least its header);
// `file_size`: its whole size.
std::expected<DpxLayout, std::string> dpx_layout(std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    if (bytes.size() < 4) return std::unexpected(std::string("This isn't a DPX file."));
    DpxOrder order;
    if (bytes[0] == 'S' && bytes[1] == 'D' && bytes[2] == 'P' && bytes[3] == 'X') order = DpxOrder::Big;
    else if (bytes[0] == 'X' && bytes[1] == 'P' && bytes[2] == 'D' && bytes[3] == 'S') order = DpxOrder::Little;
    else return std::unexpected(std::string("This isn't a DPX file."));

    auto orientation = dpx_u16_at(bytes, order, 768);
    if (!orientation) return std::unexpected(orientation.error());
    auto width = dpx_u32_at(bytes, order, 772);
    if (!width) return std::unexpected(width.error());
    auto height = dpx_u32_at(bytes, order, 776);
    if (!height) return std::unexpected(height.error());
    const std::uint32_t w = *width, h = *height;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return std::unexpected(fmt::format("A DPX of {} × {} can't be played.", w, h));
    auto descriptor = dpx_u8_at(bytes, 800);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto transfer = dpx_u8_at(bytes, 801);
    if (!transfer) return std::unexpected(transfer.error());
    auto bit_size = dpx_u8_at(bytes, 803);
    if (!bit_size) return std::unexpected(bit_size.error());
    auto packing = dpx_u16_at(bytes, order, 804);
    if (!packing) return std::unexpected(packing.error());
    auto encoding = dpx_u16_at(bytes, order, 806);
    if (!encoding) return std::unexpected(encoding.error());
    if (*encoding != 0) return std::unexpected(std::string("Run-length encoded DPX files aren't supported."));
    auto offset = dpx_u32_at(bytes, order, 808);
    if (!offset) return std::unexpected(offset.error());
    std::uint64_t data_offset = *offset;
    if (data_offset == 0 || data_offset == 0xFFFFFFFFu) data_offset = *dpx_u32_at(bytes, order, 4);
    const auto desc = descriptor_of(*descriptor);
    if (!desc) return std::unexpected(fmt::format("DPX image type {} isn't supported.", *descriptor));
    if (file_size < data_offset) return std::unexpected(std::string("The DPX image data is missing."));

    const unsigned bits = *bit_size;
    const std::uint64_t samples = std::uint64_t(w) * desc->samples;
    const std::uint64_t stride = dpx_row_bytes(samples, bits, *packing);
    if (stride == 0) return std::unexpected(fmt::format("{}-bit DPX (packing {}) isn't supported.", bits, *packing));
    // Every row must be in the file before the picture's memory is taken:
    // a small file that claims a huge size costs nothing.
    const std::uint64_t data_size = file_size - data_offset;
    if ((h - 1) * stride + row_needed(samples, bits, *packing) > data_size)
        return std::unexpected(std::string(kDataShort));

    DpxLayout layout;
    layout.image.width = w;
    layout.image.height = h;
    if (bytes.size() >= file_size) layout.data = bytes.subspan(data_offset);
    layout.data_offset = data_offset;
    layout.data_size = data_size;
    layout.samples = samples;
    layout.stride = stride;
    layout.desc = *desc;
    layout.order = order;
    layout.bits = bits;
    layout.packing = *packing;
    const unsigned orient = *orientation <= 3 ? *orientation : 0;
    layout.flip = orient == 2 || orient == 3;
    layout.mirror = orient == 1 || orient == 3;
    const char* transfer_name = "video";
    layout.image.encoding = FrameEncoding::Display;
    if (*transfer == 1 || *transfer == 3) transfer_name = "log", layout.image.encoding = FrameEncoding::Log;
    else if (*transfer == 2) transfer_name = "linear", layout.image.encoding = FrameEncoding::Linear;
    layout.image.description = fmt::format("{}, {}-bit {} DPX", desc->name, bits, transfer_name);
    return layout;
}

// The bytes a band of rows read from a file takes at most: small enough
// to stay in the core's own cache between the read and the decoding.
constexpr std::uint64_t kBandBytes = 256 * 1024;

// Decodes every row on all cores (each starts at its own stride) into RGBA
// of T: `value` gives a sample's T, `one` is opaque alpha, `row_at` where
// picture row y goes (given a scratch row of the thread's own) and
// `row_done` hears it once written. Rows come from the layout's bytes in
// memory or, with `read_at`, are read band by band by the thread that
// decodes them. Nothing when every row was read; the sentence otherwise.
// With T a byte, a layout of filled 10-bit RGB words is kept as its words
// (four bytes a pixel, in the machine's order) instead.
template <class T, class Value, class RowAt, class RowDone>
std::optional<std::string> decode_rows(const DpxLayout& l, const DpxReadAt* read_at, const Value& value, T one,
                                       const RowAt& row_at, const RowDone& row_done) {
    const std::uint32_t w = l.image.width, h = l.image.height;
    const int n = l.desc.samples;
    const bool straight = n == 3 && l.desc.channel[0] == 0 && l.desc.channel[1] == 1 && l.desc.channel[2] == 2;
    // Every row was checked to be in the file before decoding started (and
    // each band read is checked to hold its rows).
    const bool filled_rgb10 = l.filled_rgb10();
    constexpr bool as_words = std::is_same_v<T, std::uint8_t>;
    if (as_words && !filled_rgb10) return std::string(kDataShort);  // not a layout kept as words
    const std::uint64_t needed = row_needed(l.samples, l.bits, l.packing);
    const std::uint64_t band_rows = std::max<std::uint64_t>(1, kBandBytes / l.stride);
    std::atomic<bool> short_row{false};
    std::mutex failure_lock;
    std::optional<std::string> failure;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h, 8), [&](const tbb::blocked_range<std::uint32_t>& r) {
        std::vector<std::uint32_t> row(filled_rgb10 ? 0 : l.samples);
        std::vector<T> scratch;
        thread_local std::vector<std::uint8_t> band;  // kept from frame to frame
        for (std::uint32_t y0 = r.begin(), y1 = 0; y0 < r.end(); y0 = y1) {
            y1 = std::uint32_t(std::min<std::uint64_t>(r.end(), y0 + band_rows));
            const std::uint64_t from = std::uint64_t(y0) * l.stride;
            std::span<const std::uint8_t> rows;  // row y0 at its start
            if (read_at) {
                const std::uint64_t want = std::min<std::uint64_t>(std::uint64_t(y1 - y0) * l.stride, l.data_size - from);
                if (band.size() < want) band.resize(want);
                auto got = (*read_at)(l.data_offset + from, std::span<std::uint8_t>(band.data(), want));
                if (!got) {
                    std::lock_guard guard(failure_lock);
                    if (!failure) failure = std::move(got.error());
                    return;
                }
                if (*got < std::uint64_t(y1 - y0 - 1) * l.stride + needed) {
                    short_row = true;
                    return;
                }
                rows = std::span<const std::uint8_t>(band.data(), *got);
            } else {
                rows = l.data.subspan(from);
            }
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::size_t position = std::size_t(y - y0) * l.stride;
                if (!filled_rgb10 && !read_dpx_row(rows, l.order, position, l.bits, l.packing, row)) {
                    short_row = true;
                    return;
                }
                const std::uint32_t picture_row = l.flip ? h - 1 - y : y;
                T* const out = row_at(picture_row, scratch);
                if constexpr (as_words) {
                    const std::uint8_t* words = rows.data() + position;
                    for (std::uint32_t x = 0; x < w; ++x, words += 4) {
                        const std::uint32_t word = word_at(words, l.order);
                        std::memcpy(out + std::size_t(x) * 4, &word, 4);
                    }
                    row_done(picture_row, out);
                    continue;
                }
                if (filled_rgb10) {
                    // The scans' own layout, one word a pixel: straight from the
                    // file's words to the picture.
                    const int top = int(l.word_top());
                    const std::uint8_t* words = rows.data() + position;
                    T* px = out;
                    for (std::uint32_t x = 0; x < w; ++x, words += 4, px += 4) {
                        const std::uint32_t word = word_at(words, l.order);
                        px[0] = value((word >> top) & 0x3FFu);
                        px[1] = value((word >> (top - 10)) & 0x3FFu);
                        px[2] = value((word >> (top - 20)) & 0x3FFu);
                        px[3] = one;
                    }
                    row_done(picture_row, out);
                    continue;
                }
                const std::uint32_t* in = row.data();
                if (straight && !l.mirror) {
                    T* px = out;
                    for (std::uint32_t x = 0; x < w; ++x, in += 3, px += 4) {
                        px[0] = value(in[0]);
                        px[1] = value(in[1]);
                        px[2] = value(in[2]);
                        px[3] = one;
                    }
                    row_done(picture_row, out);
                    continue;
                }
                for (std::uint32_t x = 0; x < w; ++x, in += n) {
                    T* px = out + std::size_t(l.mirror ? w - 1 - x : x) * 4;
                    px[3] = one;
                    if (n == 1) {
                        px[0] = px[1] = px[2] = value(in[0]);
                    } else {
                        for (int k = 0; k < n; ++k) px[l.desc.channel[k]] = value(in[k]);
                    }
                }
                row_done(picture_row, out);
            }
        }
    });
    if (failure) return failure;
    if (short_row) return std::string(kDataShort);
    return std::nullopt;
}

float sample_divisor(unsigned bits) { return bits < 16 ? float((1u << bits) - 1) : 65535.0f; }

}  // namespace

std::expected<DpxImage, std::string> read_dpx_rows(std::span<const std::uint8_t> bytes, const DpxBegin& begin,
                                                   const DpxRowOut& row_out) {
    auto layout = dpx_layout(bytes, bytes.size());
    if (!layout) return std::unexpected(layout.error());
    const std::uint32_t w = layout->image.width;
    begin(w, layout->image.height);
    const float divisor = sample_divisor(layout->bits);
    auto failure = decode_rows<float>(
        *layout, nullptr, [divisor](std::uint32_t v) { return float(v) / divisor; }, 1.0f,
        [w](std::uint32_t, std::vector<float>& scratch) {
            scratch.resize(std::size_t(w) * 4);
            return scratch.data();
        },
        [&](std::uint32_t y, const float* rgba) { row_out(y, std::span<const float>(rgba, std::size_t(w) * 4)); });
    if (failure) return std::unexpected(std::move(*failure));
    return std::move(layout->image);
}

namespace {

std::expected<DpxImage, std::string> frame_of(std::expected<DpxLayout, std::string> layout,
                                              const DpxReadAt* read_at, const DpxFrameBegin& begin) {
    if (!layout) return std::unexpected(layout.error());
    const std::uint32_t w = layout->image.width, h = layout->image.height;
    if (layout->filled_rgb10()) {
        const std::span<std::uint16_t> out = begin(w, h, true);
        auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
        auto failure = decode_rows<std::uint8_t>(
            *layout, read_at, [](std::uint32_t v) { return std::uint8_t(v); }, std::uint8_t(0),
            [&](std::uint32_t y, std::vector<std::uint8_t>&) { return bytes + std::size_t(y) * w * 4; },
            [](std::uint32_t, const std::uint8_t*) {});
        if (failure) return std::unexpected(std::move(*failure));
        layout->image.word_top = static_cast<std::uint8_t>(layout->word_top());
        return std::move(layout->image);
    }
    const std::span<std::uint16_t> out = begin(w, h, false);
    // One binary16 for each code the bit size allows, made as the floats
    // would be rounded.
    const float divisor = sample_divisor(layout->bits);
    std::vector<std::uint16_t> table(std::size_t(1) << std::min(layout->bits, 16u));
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = float_to_half(float(v) / divisor);
    const std::size_t top = table.size() - 1;
    auto failure = decode_rows<std::uint16_t>(
        *layout, read_at, [&](std::uint32_t v) { return table[v & top]; }, float_to_half(1.0f),
        [&](std::uint32_t y, std::vector<std::uint16_t>&) { return out.data() + std::size_t(y) * w * 4; },
        [](std::uint32_t, const std::uint16_t*) {});
    if (failure) return std::unexpected(std::move(*failure));
    return std::move(layout->image);
}

}  // namespace

std::expected<DpxImage, std::string> read_dpx_frame(std::span<const std::uint8_t> bytes, const DpxFrameBegin& begin) {
    return frame_of(dpx_layout(bytes, bytes.size()), nullptr, begin);
}

std::expected<DpxImage, std::string> read_dpx_frame_at(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                                       const DpxReadAt& read_at, const DpxFrameBegin& begin) {
    return frame_of(dpx_layout(head, file_size), &read_at, begin);
}

std::expected<DpxImage, std::string> read_dpx(std::span<const std::uint8_t> bytes) {
    std::vector<float> pixels;
    std::uint32_t width = 0;
    auto image = read_dpx_rows(
        bytes,
        [&](std::uint32_t w, std::uint32_t h) {
            width = w;
            pixels.resize(std::size_t(w) * h * 4);
        },
        [&](std::uint32_t y, std::span<const float> rgba) {
            std::copy(rgba.begin(), rgba.end(), pixels.begin() + std::ptrdiff_t(std::size_t(y) * width * 4));
        });
    if (image) image->pixels = std::move(pixels);
    return image;
}

}  // namespace quill
