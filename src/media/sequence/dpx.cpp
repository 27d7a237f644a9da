#include "media/sequence/dpx.hpp"

#include <fmt/format.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <optional>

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
        const int top = packing == 1 ? 22 : 20;
        for (std::uint64_t i = 0; i < c; ++i) {
            const std::uint32_t w = word_at(p + 4 * (i / 3), order);
            out[i] = (w >> (top - 10 * int(i % 3))) & 0x3FFu;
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

std::expected<DpxImage, std::string> read_dpx_rows(std::span<const std::uint8_t> bytes, const DpxBegin& begin,
                                                   const DpxRowOut& row_out) {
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
    if (bytes.size() < data_offset) return std::unexpected(std::string("The DPX image data is missing."));

    const unsigned bits = *bit_size;
    const std::uint64_t samples = std::uint64_t(w) * desc->samples;
    const std::uint64_t stride = dpx_row_bytes(samples, bits, *packing);
    if (stride == 0) return std::unexpected(fmt::format("{}-bit DPX (packing {}) isn't supported.", bits, *packing));
    // Every row must be in the file before the picture's memory is taken:
    // a small file that claims a huge size costs nothing.
    const std::span<const std::uint8_t> data = bytes.subspan(data_offset);
    if ((h - 1) * stride + row_needed(samples, bits, *packing) > data.size())
        return std::unexpected(std::string(kDataShort));

    DpxImage image;
    image.width = w;
    image.height = h;
    begin(w, h);
    const float divisor = bits < 16 ? float((1u << bits) - 1) : 65535.0f;
    const unsigned orient = *orientation <= 3 ? *orientation : 0;
    const bool flip = orient == 2 || orient == 3;
    const bool mirror = orient == 1 || orient == 3;
    const unsigned packing_used = *packing;
    // Every row starts at its own stride, so the rows are decoded on all cores.
    std::atomic<bool> short_row{false};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h, 8), [&](const tbb::blocked_range<std::uint32_t>& r) {
        std::vector<std::uint32_t> row(samples);
        std::vector<float> rgba(std::size_t(w) * 4);
        for (std::uint32_t y = r.begin(); y < r.end(); ++y) {
            if (!read_dpx_row(data, order, std::size_t(y * stride), bits, packing_used, row)) {
                short_row = true;
                return;
            }
            for (std::uint32_t x = 0; x < w; ++x) {
                float* px = rgba.data() + std::size_t(mirror ? w - 1 - x : x) * 4;
                const std::uint32_t* in = row.data() + std::size_t(x) * desc->samples;
                px[3] = 1.0f;
                if (desc->samples == 1) {
                    px[0] = px[1] = px[2] = float(in[0]) / divisor;
                } else {
                    for (int k = 0; k < desc->samples; ++k) px[desc->channel[k]] = float(in[k]) / divisor;
                }
            }
            row_out(flip ? h - 1 - y : y, rgba);
        }
    });
    if (short_row) return std::unexpected(std::string(kDataShort));
    const char* transfer_name = "video";
    image.encoding = FrameEncoding::Display;
    if (*transfer == 1 || *transfer == 3) transfer_name = "log", image.encoding = FrameEncoding::Log;
    else if (*transfer == 2) transfer_name = "linear", image.encoding = FrameEncoding::Linear;
    image.description = fmt::format("{}, {}-bit {} DPX", desc->name, bits, transfer_name);
    return image;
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
