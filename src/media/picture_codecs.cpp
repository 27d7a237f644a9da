#include "media/picture_codecs.hpp"

#include "media/modules/exr.h"
#include "media/modules/tables.hpp"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace quill {
namespace {

using Fail = std::unexpected<DecodeError>;

Fail corrupt(std::string text) { return Fail(DecodeError{DecodeError::Kind::Corrupt, std::move(text)}); }
Fail too_large() { return Fail(DecodeError{DecodeError::Kind::TooLarge, "too large"}); }

std::size_t bytes_per(SampleDepth d) { return d == SampleDepth::U8 ? 1 : d == SampleDepth::U16 ? 2 : 4; }

Fail ends_early() { return corrupt("the file ends early"); }

// Whether `bytes` of a codec that gives at most `most` units (pixels,
// blocks, bytes) for each byte it reads can hold the `claimed` units its
// header names. A header costs a few bytes and may claim hundreds of MB:
// weighed before anything that size is allocated.
bool bytes_can_hold(std::uint64_t claimed, std::uint64_t most, std::uint64_t bytes) {
    return claimed / most <= bytes;
}

DecodedImage blank(std::uint32_t w, std::uint32_t h, int channels, SampleDepth depth) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.depth = depth;
    img.data.resize(std::size_t(w) * h * channels * bytes_per(depth));
    return img;
}

// --- PNG (libpng: 16-bit and grey + alpha kept) ---------------------------

struct PngReader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::string error;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->pos + n > r->bytes.size()) png_error(png, "the file ends early");
    std::memcpy(out, r->bytes.data() + r->pos, n);
    r->pos += n;
}

void png_fail(png_structp png, png_const_charp msg) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    r->error = msg;
    png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) {}

// The layout libpng gives after the transforms every PNG gets here:
// palettes and low-bit grey to 8 bits, transparency to alpha, 16-bit
// samples in the machine's order.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    SampleDepth depth = SampleDepth::U8;
    bool interlaced = false;
};

PngLayout png_setup(png_structp png, png_infop info) {
    png_read_info(png, info);
    PngLayout layout;
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    const int bits = png_get_bit_depth(png, info);
    layout.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bits == 16) png_set_swap(png);  // samples in the machine's order
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.channels = png_get_channels(png, info);
    layout.depth = png_get_bit_depth(png, info) == 16 ? SampleDepth::U16 : SampleDepth::U8;
    return layout;
}

// The header's size, checked before libpng reads any further: within the
// limits, and no more samples than the file's IDAT chunks can inflate to
// (deflate gives at most 1032 bytes for each it reads).
std::expected<void, DecodeError> png_header_fits(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.size() < 26 || bytes.substr(12, 4) != "IHDR") return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
               b[at + 3];
    };
    const std::uint64_t w = be32(16), h = be32(20);
    DecodeLimits plain = limits;
    plain.reserve = nullptr;  // a first look: nothing is decoded yet
    if (!check_picture_size(w, h, 1, 1, plain)) return too_large();
    const unsigned type = b[25];
    const std::uint64_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const std::uint64_t sample_bytes = (w * h * channels * b[24] + 7) / 8;
    std::uint64_t idat = 0;
    for (std::uint64_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = be32(at);
        const std::string_view type_name = bytes.substr(at + 4, 4);
        if (type_name == "IDAT") idat += std::min<std::uint64_t>(length, bytes.size() - at - 8);
        if (type_name == "IEND") break;
        at += 12 + length;
    }
    if (!bytes_can_hold(sample_bytes, 1032, idat)) return ends_early();
    return {};
}

// A PNG decoded whole (rows == nullptr) or handed on row by row. `begin`
// sees the layout first and may decline (false: nothing more is read).
struct PngJob {
    std::function<bool(const PngLayout&)> begin;
    std::function<void(std::uint32_t y, const std::uint8_t* row)> rows;
};

std::expected<DecodedImage, DecodeError> run_png(std::string_view bytes, const DecodeLimits& limits, const PngJob& job,
                                                 bool& declined) {
    if (auto fits = png_header_fits(bytes, limits); !fits) return std::unexpected(fits.error());
    PngReader reader{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_warn);
    if (!png) return corrupt("out of memory");
    png_infop info = png_create_info_struct(png);
    // Everything a longjmp may skip lives outside this frame.
    auto img = std::make_unique<DecodedImage>();
    auto rows = std::make_unique<std::vector<png_bytep>>();
    auto row = std::make_unique<std::vector<std::uint8_t>>();
    bool size_refused = false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (size_refused) return too_large();
        return corrupt(reader.error.empty() ? "damaged PNG" : reader.error);
    }
    png_set_read_fn(png, &reader, png_read_bytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    const PngLayout layout = png_setup(png, info);
    const png_uint_32 w = layout.width, h = layout.height;
    const std::size_t stride = std::size_t(w) * layout.channels * bytes_per(layout.depth);
    if (job.rows) {
        // One row at a time: only a row's samples are ever held.
        if (!check_picture_size(w, 1, layout.channels, bytes_per(layout.depth), limits)) {
            size_refused = true;
            png_longjmp(png, 1);
        }
        if (!job.begin(layout)) {
            declined = true;
            png_destroy_read_struct(&png, &info, nullptr);
            return DecodedImage{};
        }
        row->resize(stride);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, row->data(), nullptr);
            job.rows(y, row->data());
        }
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodedImage{.width = w, .height = h, .channels = layout.channels, .depth = layout.depth};
    }
    if (!check_picture_size(w, h, layout.channels, bytes_per(layout.depth), limits)) {
        size_refused = true;
        png_longjmp(png, 1);
    }
    *img = blank(w, h, layout.channels, layout.depth);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = img->data.data() + y * stride;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*img);
}

std::expected<DecodedImage, DecodeError> decode_png(std::string_view bytes, const DecodeLimits& limits) {
    bool declined = false;
    return run_png(bytes, limits, PngJob{}, declined);
}

// --- JPEG (libjpeg-turbo, shrinking while decoding when asked) ------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    std::longjmp(e->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

std::expected<DecodedImage, DecodeError> decode_jpeg(std::string_view bytes, const DecodeLimits& limits,
                                                     std::uint32_t fit_edge) {
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto err = std::make_unique<JpegError>();
    auto img = std::make_unique<DecodedImage>();
    bool size_refused = false;
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpeg_fail;
    err->mgr.emit_message = jpeg_quiet;
    err->text[0] = 0;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo.get());
        if (size_refused) return too_large();
        return corrupt(err->text[0] ? err->text : "damaged JPEG");
    }
    jpeg_create_decompress(cinfo.get());
    jpeg_mem_src(cinfo.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo.get(), TRUE);
    const std::uint32_t w = cinfo->image_width, h = cinfo->image_height;
    const bool grey = cinfo->num_components == 1;
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    const int channels = grey ? 1 : 3;
    // Every 8 × 8 block of a Huffman-coded file takes at least a bit; the
    // library fills what a file lacks with grey instead of failing.
    if (!cinfo->arith_code && !bytes_can_hold((std::uint64_t(w) + 7) / 8 * ((h + 7) / 8), 8, bytes.size())) {
        jpeg_destroy_decompress(cinfo.get());
        return ends_early();
    }
    if (!check_picture_size(w, h, channels, 1, limits)) {
        size_refused = true;
        std::longjmp(err->jump, 1);
    }
    if (fit_edge > 0) {
        // The largest reduction that still leaves at least the size asked.
        const auto [tw, th] = fit_within(w, h, fit_edge);
        unsigned denom = 8;
        while (denom > 1 && ((w + denom - 1) / denom < tw || (h + denom - 1) / denom < th)) denom /= 2;
        cinfo->scale_num = 1;
        cinfo->scale_denom = denom;
    }
    jpeg_start_decompress(cinfo.get());
    *img = blank(cinfo->output_width, cinfo->output_height, channels, SampleDepth::U8);
    if (cinfo->output_width != w || cinfo->output_height != h) {
        img->full_width = w;
        img->full_height = h;
    }
    const std::size_t stride = std::size_t(cinfo->output_width) * channels;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = img->data.data() + std::size_t(cinfo->output_scanline) * stride;
        jpeg_read_scanlines(cinfo.get(), &row, 1);
    }
    jpeg_finish_decompress(cinfo.get());
    jpeg_destroy_decompress(cinfo.get());
    return std::move(*img);
}

// --- GIF, BMP, TGA, HDR (stb_image) ---------------------------------------

// The bytes of a Radiance file as stb_image reads them: a 0 for every byte
// past the end.
struct RgbeBytes {
    std::string_view bytes;
    std::size_t pos = 0;
    bool at_end() const { return pos >= bytes.size(); }
    std::size_t left() const { return at_end() ? 0 : bytes.size() - pos; }
    unsigned next() { return at_end() ? 0u : static_cast<unsigned char>(bytes[pos++]); }
    // A header line: up to its newline, at most 1023 characters (the rest
    // of a longer line is skipped), cut at a NUL.
    std::string line() {
        std::string s;
        char c = static_cast<char>(next());
        while (!at_end() && c != '\n') {
            s += c;
            if (s.size() == 1023) {
                while (!at_end() && next() != '\n') {
                }
                break;
            }
            c = static_cast<char>(next());
        }
        return s.substr(0, s.find('\0'));
    }
};

// stb_image's RGBE reader never returns from a run-length scanline whose
// data runs out or that holds a literal of no pixels (it takes no step),
// and fills pixels the file doesn't hold from uninitialised memory. This
// walks the header and the scanlines as that reader does and refuses such
// a file first; a file it lets through the reader finishes.
std::expected<void, DecodeError> check_rgbe(std::string_view bytes) {
    RgbeBytes in{bytes};
    const std::string magic = in.line();
    if (magic != "#?RADIANCE" && magic != "#?RGBE") return corrupt("not an HDR picture");
    bool rle_rgbe = false;
    for (std::string l = in.line(); !l.empty(); l = in.line()) rle_rgbe = rle_rgbe || l == "FORMAT=32-bit_rle_rgbe";
    if (!rle_rgbe) return corrupt("unsupported HDR format");
    // "-Y height +X width", each number as strtol reads it into an int.
    const std::string size = in.line();
    if (!size.starts_with("-Y ")) return corrupt("unsupported HDR layout");
    char* end = nullptr;
    const int h = static_cast<int>(std::strtol(size.c_str() + 3, &end, 10));
    while (*end == ' ') ++end;
    if (std::strncmp(end, "+X ", 3) != 0) return corrupt("unsupported HDR layout");
    const int w = static_cast<int>(std::strtol(end + 3, nullptr, 10));
    if (w <= 0 || h <= 0) return corrupt("empty picture");
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    // Flat pixels take 4 bytes each.
    auto flat = [&](std::uint64_t n) -> std::expected<void, DecodeError> {
        if (in.left() / 4 < n) return ends_early();
        return {};
    };
    // Too narrow or too wide for run-length scanlines: flat throughout.
    if (w < 8 || w >= 32768) return flat(pixels);
    for (int y = 0; y < h; ++y) {
        if (in.left() < 4) return ends_early();
        const unsigned c1 = in.next(), c2 = in.next(), hi = in.next();
        if (c1 != 2 || c2 != 2 || (hi & 0x80)) {
            // A flat pixel: the reader starts again from the picture's
            // second pixel and takes the rest flat.
            in.next();
            return flat(pixels - 1);
        }
        if (((hi << 8) | in.next()) != unsigned(w)) return corrupt("an HDR scanline isn't as wide as the picture");
        // Red, green, blue and exponent in turn, each as runs (128 + n, one
        // value) and literals (n, n values).
        for (int channel = 0; channel < 4; ++channel) {
            for (unsigned x = 0; x < unsigned(w);) {
                if (in.at_end()) return ends_early();
                unsigned count = in.next();
                const bool run = count > 128;
                if (run) count -= 128;
                if (count == 0) return corrupt("an HDR scanline holds an empty literal");
                if (count > unsigned(w) - x) return corrupt("an HDR run goes past its scanline");
                if (in.left() < (run ? 1 : count)) return ends_early();
                in.pos += run ? 1 : count;
                x += count;
            }
        }
    }
    return {};
}

// The most pixels a byte of the file can give, for the formats whose
// decoder fills a picture of the header's size whatever the data holds: a
// 1-bit bitmap's 8 (stb_image reads no run-length bitmaps), a TGA run's 128
// pixels from 2 bytes, a GIF's LZW code of at least 3 bits for a string of
// at most 4096 (its screen, the size the reader allocates, is weighed so: a
// small frame on a screen its bytes couldn't fill is refused too); 0 where
// not bounded here.
std::uint64_t pixels_per_byte(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp: return 8;
        case PictureFormat::Tga: return 64;
        case PictureFormat::Gif: return 4096 * 8 / 3;
        default: return 0;
    }
}

std::expected<DecodedImage, DecodeError> decode_stb(std::string_view bytes, const DecodeLimits& limits,
                                                    PictureFormat format) {
    const bool hdr = format == PictureFormat::Hdr;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
        const char* why = stbi_failure_reason();
        return corrupt(why ? why : "unknown format");
    }
    if (const std::uint64_t most = pixels_per_byte(format);
        most && !bytes_can_hold(std::uint64_t(w) * h, most, bytes.size()))
        return ends_early();
    // stb_image reads a Radiance file whatever the caller took it for.
    if (bytes.starts_with("#?RADIANCE\n") || bytes.starts_with("#?RGBE\n")) {
        if (auto ok = check_rgbe(bytes); !ok) return std::unexpected(ok.error());
    }
    if (!check_picture_size(w, h, comp, hdr ? 4 : 1, limits)) return too_large();
    DecodedImage img;
    if (hdr) {
        float* px = stbi_loadf_from_memory(data, len, &w, &h, &comp, 0);
        if (!px) return corrupt(stbi_failure_reason() ? stbi_failure_reason() : "damaged picture");
        img = blank(w, h, comp, SampleDepth::F32);
        std::memcpy(img.data.data(), px, img.data.size());
        stbi_image_free(px);
    } else {
        stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 0);
        if (!px) return corrupt(stbi_failure_reason() ? stbi_failure_reason() : "damaged picture");
        img = blank(w, h, comp, SampleDepth::U8);
        std::memcpy(img.data.data(), px, img.data.size());
        stbi_image_free(px);
    }
    return img;
}

// --- WebP -------------------------------------------------------------------

std::expected<DecodedImage, DecodeError> decode_webp(std::string_view bytes, const DecodeLimits& limits) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(data, bytes.size(), &f) != VP8_STATUS_OK) return corrupt("damaged WebP");
    const int channels = f.has_alpha ? 4 : 3;
    // A lossy frame's every 16 × 16 macroblock takes at least 0.85 bits for
    // its chroma mode in the first partition (the decoder fails a partition
    // that runs out), weighed here at half a bit; a lossless one has no such
    // floor, and its decode touches only the rows it gets to.
    const std::uint64_t macroblocks = std::uint64_t(f.width + 15) / 16 * ((f.height + 15) / 16);
    if (f.format == 1 && !bytes_can_hold(macroblocks, 16, bytes.size())) return ends_early();
    if (!check_picture_size(f.width, f.height, channels, 1, limits)) return too_large();
    DecodedImage img = blank(f.width, f.height, channels, SampleDepth::U8);
    const int stride = f.width * channels;
    const auto ok = f.has_alpha ? WebPDecodeRGBAInto(data, bytes.size(), img.data.data(), img.data.size(), stride)
                                : WebPDecodeRGBInto(data, bytes.size(), img.data.data(), img.data.size(), stride);
    if (!ok) return corrupt("damaged WebP");
    return img;
}

// --- TIFF (libtiff: 16-bit and float kept) ---------------------------------

struct TiffMemory {
    std::string_view bytes;
    toff_t pos = 0;
};
tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    if (m->pos >= m->bytes.size()) return 0;
    const auto k = std::min<std::size_t>(n, m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, k);
    m->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    if (whence == SEEK_SET) m->pos = off;
    else if (whence == SEEK_CUR) m->pos += off;
    else m->pos = m->bytes.size() + off;
    return m->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes.size(); }
// The bytes are in memory already: "mapping" them hands libtiff their place.
int tiff_map(thandle_t h, tdata_t* base, toff_t* size) {
    auto* m = static_cast<TiffMemory*>(h);
    *base = const_cast<char*>(m->bytes.data());
    *size = m->bytes.size();
    return 1;
}
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

thread_local std::string g_tiff_error;
void tiff_error(const char*, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    g_tiff_error = buf;
}

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

// `mapped`: libtiff reads strips and tiles in place rather than through
// its own buffers.
std::expected<TiffFile, DecodeError> open_tiff(TiffMemory& mem, bool mapped) {
    mem.pos = 0;
    TIFF* tif = TIFFClientOpen("picture", mapped ? "r" : "rm", &mem, tiff_read, tiff_write, tiff_seek, tiff_close,
                               tiff_size, tiff_map, tiff_unmap);
    if (!tif) return corrupt(g_tiff_error.empty() ? "damaged TIFF" : g_tiff_error);
    return TiffFile(tif, TIFFClose);
}

Fail tiff_fault() { return corrupt(g_tiff_error.empty() ? "damaged TIFF" : g_tiff_error); }

// A tiled picture tile by tile into `img`, the tiles at the right and
// bottom edges cut to the picture. An uncompressed tile is read as the
// bytes a tile takes from where it starts, so a byte count larger than
// that (as some writers give) is no fault; a smaller one is.
std::expected<void, DecodeError> read_tiff_tiles(TIFF* tif, DecodedImage& img, std::size_t pixel_bytes,
                                                 const DecodeLimits& limits) {
    std::uint32_t tw = 0, th = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t row_bytes = std::uint64_t(tw) * pixel_bytes;
    const tmsize_t tile_bytes = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tile_bytes <= 0 || std::uint64_t(TIFFTileRowSize(tif)) != row_bytes ||
        std::uint64_t(tile_bytes) != row_bytes * th)
        return corrupt("unexpected TIFF layout");
    if (std::uint64_t(tile_bytes) > limits.max_bytes) return too_large();
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_bytes));
    const std::size_t stride = std::size_t(img.width) * pixel_bytes;
    for (std::uint32_t y = 0; y < img.height; y += th) {
        for (std::uint32_t x = 0; x < img.width; x += tw) {
            const ttile_t t = TIFFComputeTile(tif, x, y, 0, 0);
            if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(tif, t) < std::uint64_t(tile_bytes))
                return corrupt(fmt::format("tile {} holds fewer bytes than a tile takes", t));
            if (TIFFReadEncodedTile(tif, t, tile.data(), tile_bytes) < 0) return tiff_fault();
            const std::uint32_t rows = std::min(th, img.height - y);
            const std::size_t cols = std::size_t(std::min(tw, img.width - x)) * pixel_bytes;
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(img.data.data() + (y + r) * stride + x * pixel_bytes, tile.data() + r * row_bytes, cols);
        }
    }
    return {};
}

// The most bytes of samples a byte of strips or tiles gives, by the
// compression: packbits' runs of 128 from 2 bytes, an LZW code of 9 bits
// or more for at most 4096 bytes, deflate's 1032, a JPEG block's 64
// samples from a bit (three components after upsampling); 0 where
// unbounded or unknown here.
std::uint64_t tiff_bytes_per_byte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 4096;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_JPEG: return 3 * 64 * 8;
        default: return 0;
    }
}

// Whether the strips or tiles, as far as they lie within the file, can
// hold the samples the header claims.
std::expected<void, DecodeError> tiff_bytes_can_hold(TIFF* tif, std::uint64_t w, std::uint64_t h,
                                                     std::uint64_t pixel_bits, std::uint64_t file_size) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t most = tiff_bytes_per_byte(compression);
    if (most == 0) return {};
    const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t held = 0;
    for (std::uint32_t s = 0; s < striles; ++s) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, s), count = TIFFGetStrileByteCount(tif, s);
        if (at < file_size) held += std::min(count, file_size - at);
    }
    if (!bytes_can_hold((w * pixel_bits + 7) / 8 * h, most, held)) return ends_early();
    return {};
}

std::expected<DecodedImage, DecodeError> decode_tiff(std::string_view bytes, const DecodeLimits& limits) {
    static const bool quiet = [] {
        TIFFSetErrorHandler(tiff_error);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    g_tiff_error.clear();
    TiffMemory mem{bytes};
    auto opened = open_tiff(mem, false);
    if (!opened) return std::unexpected(opened.error());
    TIFF* tif = opened->get();
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 8, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photo = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photo);
    if (auto ok = tiff_bytes_can_hold(tif, w, h, std::uint64_t(bits) * spp, bytes.size()); !ok)
        return std::unexpected(ok.error());
    const bool plain = planar == PLANARCONFIG_CONTIG && spp >= 1 && spp <= 4 &&
                       (photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_RGB) &&
                       ((bits == 8 && format == SAMPLEFORMAT_UINT) || (bits == 16 && format == SAMPLEFORMAT_UINT) ||
                        (bits == 32 && format == SAMPLEFORMAT_IEEEFP));
    if (plain) {
        const SampleDepth depth = bits == 8 ? SampleDepth::U8 : bits == 16 ? SampleDepth::U16 : SampleDepth::F32;
        if (!check_picture_size(w, h, spp, bytes_per(depth), limits)) return too_large();
        DecodedImage img = blank(w, h, spp, depth);
        const std::size_t pixel_bytes = spp * bytes_per(depth);
        if (TIFFIsTiled(tif)) {
            if (auto ok = read_tiff_tiles(tif, img, pixel_bytes, limits); !ok) return std::unexpected(ok.error());
            return img;
        }
        const std::size_t stride = std::size_t(w) * pixel_bytes;
        if (static_cast<std::size_t>(TIFFScanlineSize(tif)) != stride) return corrupt("unexpected TIFF layout");
        for (std::uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif, img.data.data() + y * stride, y, 0) < 0) return tiff_fault();
        return img;
    }
    // Anything else through libtiff's own conversion to 8-bit RGBA, the file
    // mapped: through its own buffers (1 KiB steps) the conversion refuses
    // every uncompressed tile whose size isn't a multiple of 1 KiB.
    if (!check_picture_size(w, h, 4, 1, limits)) return too_large();
    opened->reset();
    opened = open_tiff(mem, true);
    if (!opened) return std::unexpected(opened.error());
    DecodedImage img = blank(w, h, 4, SampleDepth::U8);
    if (!TIFFReadRGBAImageOriented(opened->get(), w, h, reinterpret_cast<std::uint32_t*>(img.data.data()),
                                   ORIENTATION_TOPLEFT, 0))
        return tiff_fault();
    return img;
}

// --- OpenEXR (the module's) --------------------------------------------------

std::expected<DecodedImage, DecodeError> decode_exr(std::string_view bytes, const DecodeLimits& limits) {
    // The half samples are read in full before they become floats: the
    // limit counts both.
    auto halves = decode_exr_halves(bytes, limits, 4 * (2 + 4));
    if (!halves) return std::unexpected(halves.error());
    const std::uint32_t w = halves->width, h = halves->height;
    const int channels = halves->alpha ? 4 : 3;
    DecodedImage img = blank(w, h, channels, SampleDepth::F32);
    float* out = reinterpret_cast<float*>(img.data.data());
    const std::size_t count = std::size_t(w) * h;
    const std::uint16_t* in = halves->rgba.data();
    for (std::size_t p = 0; p < count; ++p, in += 4) {
        for (int k = 0; k < channels; ++k) {
            _Float16 v;
            std::memcpy(&v, in + k, 2);
            *out++ = static_cast<float>(v);
        }
    }
    return img;
}

// --- QOI ----------------------------------------------------------------------

std::expected<DecodedImage, DecodeError> decode_qoi(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.size() < 14) return corrupt("the file ends early");
    auto be32 = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    };
    const std::uint32_t w = be32(4), h = be32(8);
    const int channels = static_cast<unsigned char>(bytes[12]) == 4 ? 4 : 3;
    // The longest run is 62 pixels from a byte, and the reader repeats the
    // last pixel to the end of a file that stops short.
    if (!bytes_can_hold(std::uint64_t(w) * h, 62, bytes.size())) return ends_early();
    if (!check_picture_size(w, h, channels, 1, limits)) return too_large();
    qoi_desc desc{};
    void* px = qoi_decode(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff)), &desc, 0);
    if (!px) return corrupt("damaged QOI");
    DecodedImage img = blank(desc.width, desc.height, desc.channels, SampleDepth::U8);
    std::memcpy(img.data.data(), px, img.data.size());
    std::free(px);
    return img;
}

// --- PNM (P1 to P6) -------------------------------------------------------------

std::expected<DecodedImage, DecodeError> decode_pnm(std::string_view bytes, const DecodeLimits& limits) {
    std::size_t pos = 2;
    const char type = bytes.size() > 1 ? bytes[1] : '0';
    auto skip_space = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&]() -> std::optional<std::uint64_t> {
        skip_space();
        std::uint64_t v = 0;
        const std::size_t start = pos;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && v < (1ull << 40))
            v = v * 10 + static_cast<std::uint64_t>(bytes[pos++] - '0');
        if (pos == start) return std::nullopt;
        return v;
    };
    const bool bitmap = type == '1' || type == '4';
    const int channels = (type == '3' || type == '6') ? 3 : 1;
    auto w = number(), h = number();
    if (!w || !h) return corrupt("damaged PNM header");
    std::uint64_t maxval = 1;
    if (!bitmap) {
        auto m = number();
        if (!m || *m == 0 || *m > 65535) return corrupt("damaged PNM header");
        maxval = *m;
    }
    const SampleDepth depth = maxval > 255 ? SampleDepth::U16 : SampleDepth::U8;
    if (!check_picture_size(*w, *h, channels, bytes_per(depth), limits)) return too_large();
    const std::uint64_t samples = *w * *h * channels;
    const bool plain = type >= '1' && type <= '3';
    const std::size_t each = maxval > 255 ? 2 : 1;
    const std::uint64_t row_bytes = (*w + 7) / 8;
    if (!plain) ++pos;  // the single white-space character before the samples
    // The fewest bytes the samples can take (in a plain file a digit each,
    // numbers apart), checked before the picture is made: a few bytes can
    // claim hundreds of MB.
    const std::uint64_t fewest = plain    ? (bitmap ? samples : 2 * samples - 1)
                                 : bitmap ? row_bytes * *h
                                          : samples * each;
    if (pos > bytes.size() || fewest > bytes.size() - pos) return corrupt("the file ends early");
    DecodedImage img = blank(static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h), channels, depth);
    auto put = [&](std::size_t i, std::uint64_t v) {
        if (v > maxval) v = maxval;
        if (depth == SampleDepth::U8) {
            img.data[i] = static_cast<std::uint8_t>(bitmap ? (v ? 0 : 255) : (v * 255 + maxval / 2) / maxval);
        } else {
            const auto s = static_cast<std::uint16_t>((v * 65535 + maxval / 2) / maxval);
            std::memcpy(img.data.data() + i * 2, &s, 2);
        }
    };
    if (plain) {
        for (std::size_t i = 0; i < samples; ++i) {
            std::optional<std::uint64_t> v;
            if (bitmap) {
                skip_space();
                if (pos < bytes.size() && (bytes[pos] == '0' || bytes[pos] == '1')) v = bytes[pos++] - '0';
            } else {
                v = number();
            }
            if (!v) return corrupt("the file ends early");
            put(i, *v);
        }
        return img;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bitmap) {
        for (std::uint64_t y = 0; y < *h; ++y)
            for (std::uint64_t x = 0; x < *w; ++x)
                put(y * *w + x, (b[pos + y * row_bytes + x / 8] >> (7 - x % 8)) & 1);
        return img;
    }
    for (std::size_t i = 0; i < samples; ++i)
        put(i, each == 1 ? b[pos + i] : (std::uint64_t(b[pos + 2 * i]) << 8) | b[pos + 2 * i + 1]);
    return img;
}

// --- ICO: the largest picture it holds (PNG or a bitmap) --------------------------

std::expected<DecodedImage, DecodeError> decode_ico(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.size() < 6) return corrupt("the file ends early");
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto le16 = [&](std::size_t at) { return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8); };
    auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
    const std::uint32_t count = le16(4);
    if (count == 0 || 6 + std::size_t(count) * 16 > bytes.size()) return corrupt("damaged icon");
    std::size_t best = 0;
    std::uint32_t best_area = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + std::size_t(i) * 16;
        const std::uint32_t w = b[e] ? b[e] : 256, h = b[e + 1] ? b[e + 1] : 256;
        if (w * h > best_area) best_area = w * h, best = e;
    }
    const std::uint32_t size = le32(best + 8), offset = le32(best + 12);
    if (offset > bytes.size() || size > bytes.size() - offset || size < 40) return corrupt("damaged icon");
    const std::string_view image = bytes.substr(offset, size);
    if (sniff_picture(image) == PictureFormat::Png) return decode_png(image, limits);
    // A bitmap without its file header, twice as tall (colours, then the
    // mask): give it a header and its real height.
    std::string bmp(14, '\0');
    bmp += image;
    const std::uint32_t header = le32(offset);
    const std::uint32_t bits = le16(offset + 14);
    const std::uint32_t colours = le32(offset + 32);
    const std::uint32_t palette = (bits <= 8 ? (colours ? colours : (1u << bits)) : 0) * 4;
    const std::uint32_t data_at = 14 + header + palette;
    bmp[0] = 'B';
    bmp[1] = 'M';
    for (int k = 0; k < 4; ++k) {
        bmp[2 + k] = static_cast<char>((bmp.size() >> (8 * k)) & 0xFF);
        bmp[10 + k] = static_cast<char>((data_at >> (8 * k)) & 0xFF);
    }
    std::int32_t height = static_cast<std::int32_t>(le32(offset + 8)) / 2;
    std::memcpy(bmp.data() + 14 + 8, &height, 4);
    return decode_stb(bmp, limits, PictureFormat::Bmp);
}

}  // namespace

std::expected<bool, DecodeError> decode_png_rows(std::string_view bytes, const DecodeLimits& limits,
                                                 const PngRowBegin& begin, const PngRowOut& row_out) {
    bool declined = false;
    const PngJob job{[&](const PngLayout& l) { return !l.interlaced && begin(l.width, l.height, l.channels, l.depth); },
                     row_out};
    auto done = run_png(bytes, limits, job, declined);
    if (!done) return std::unexpected(std::move(done.error()));
    return !declined;
}

std::expected<void, DecodeError> check_picture_size(std::uint64_t w, std::uint64_t h, int channels,
                                                    std::uint64_t bytes_per_sample, const DecodeLimits& limits) {
    if (w == 0 || h == 0) return std::unexpected(DecodeError{DecodeError::Kind::Corrupt, "empty picture"});
    if (w > limits.max_width || h > limits.max_height) return too_large();
    const std::uint64_t bytes = w * h * static_cast<std::uint64_t>(channels) * bytes_per_sample;
    if (bytes > limits.max_bytes) return too_large();
    if (limits.reserve) limits.reserve(bytes);
    return {};
}

std::expected<HalfImage, DecodeError> decode_exr_halves(std::string_view bytes, const DecodeLimits& limits,
                                                       std::uint64_t bytes_per_pixel) {
    auto exr = exr_table();
    if (!exr) return std::unexpected(DecodeError{DecodeError::Kind::Open, exr.error().message});
    struct Room {
        const DecodeLimits& limits;
        std::uint64_t bytes_per_pixel;
        HalfImage img;
    } room{limits, bytes_per_pixel, {}};
    auto give_room = [](void* context, std::uint32_t w, std::uint32_t h, int alpha) -> std::uint16_t* {
        auto& r = *static_cast<Room*>(context);
        if (!check_picture_size(w, h, 1, std::max<std::uint64_t>(r.bytes_per_pixel, 8), r.limits)) return nullptr;
        r.img.width = w;
        r.img.height = h;
        r.img.alpha = alpha != 0;
        r.img.rgba.resize(std::size_t(w) * h * 4);
        return r.img.rgba.data();
    };
    char why[512] = {};
    const int read = (*exr)->read_halves(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), give_room,
                                         &room, why, sizeof why);
    if (read < 0) return too_large();
    if (read == 0) return corrupt(why);
    return std::move(room.img);
}

std::expected<DecodedImage, DecodeError> decode_picture_bytes(std::string_view bytes, PictureFormat format,
                                                              const DecodeLimits& limits, std::uint32_t fit_edge) {
    switch (format) {
        case PictureFormat::Png: return decode_png(bytes, limits);
        case PictureFormat::Jpeg: return decode_jpeg(bytes, limits, fit_edge);
        case PictureFormat::Gif:
        case PictureFormat::Bmp:
        case PictureFormat::Tga:
        case PictureFormat::Hdr: return decode_stb(bytes, limits, format);
        case PictureFormat::WebP: return decode_webp(bytes, limits);
        case PictureFormat::Tiff: return decode_tiff(bytes, limits);
        case PictureFormat::Exr: return decode_exr(bytes, limits);
        case PictureFormat::Qoi: return decode_qoi(bytes, limits);
        case PictureFormat::Pnm: return decode_pnm(bytes, limits);
        case PictureFormat::Ico: return decode_ico(bytes, limits);
        case PictureFormat::Unknown: break;
    }
    return corrupt("not a picture format this program reads");
}

}  // namespace quill
