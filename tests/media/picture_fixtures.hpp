#pragma once
// Small picture files written by the tests themselves: PNG at 8 and 16
// bits in any colour type, OpenEXR in half floats, TIFF in strips and in
// tiles, Radiance RGBE, and a header-only PNG that claims a size without
// the pixels.
#include <ImfRgbaFile.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quill::testing {

// `samples` holds width × height × channels values (0..255 or 0..65535).
inline void write_png(const std::string& path, int w, int h, int channels, int bits,
                      const std::vector<std::uint16_t>& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY
                     : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                     : channels == 3 ? PNG_COLOR_TYPE_RGB
                                     : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, w, h, bits, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const std::size_t each = bits == 16 ? 2 : 1;
    std::vector<std::uint8_t> row(std::size_t(w) * channels * each);
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * channels; ++i) {
            const std::uint16_t v = samples[std::size_t(y) * w * channels + i];
            if (each == 1) row[i] = static_cast<std::uint8_t>(v);
            else row[2 * i] = static_cast<std::uint8_t>(v >> 8), row[2 * i + 1] = static_cast<std::uint8_t>(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

inline void write_flat_png(const std::string& path, int w, int h, int channels, int bits, std::uint16_t value) {
    write_png(path, w, h, channels, bits, std::vector<std::uint16_t>(std::size_t(w) * h * channels, value));
}

inline void write_exr(const std::string& path, int w, int h, float r, float g, float b, float a) {
    Imf::RgbaOutputFile file(path.c_str(), w, h, Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> px(std::size_t(w) * h, Imf::Rgba(r, g, b, a));
    file.setFrameBuffer(px.data(), 1, w);
    file.writePixels(h);
}

// An RGB TIFF of 32-bit floats, every sample `value`.
inline void write_float_tiff(const std::string& path, int w, int h, float value) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<float> row(std::size_t(w) * 3, value);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

// A tiled TIFF of w × h in tiles of `tile` × `tile`, every sample `value`:
// grey, RGB or RGBA by `spp` at 8 or 16 bits, or with `palette` an 8-bit
// index into a colour map whose every entry is that colour (16-bit red,
// green, blue).
struct TiledTiff {
    int w = 20, h = 20, spp = 3, bits = 8, tile = 16;
    std::uint16_t value = 90;
    int compression = COMPRESSION_NONE;
    bool palette = false;
    std::uint16_t map_red = 0, map_green = 0, map_blue = 0;
};
inline void write_tiled_tiff(const std::string& path, const TiledTiff& t) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.palette ? 1 : t.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.palette ? 8 : t.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile);
    if (t.palette) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        std::vector<std::uint16_t> r(256, t.map_red), g(256, t.map_green), b(256, t.map_blue);
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (t.spp == 2 || t.spp == 4) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
    }
    const int spp = t.palette ? 1 : t.spp;
    const std::size_t samples = std::size_t(t.tile) * t.tile * spp;
    std::vector<std::uint8_t> tile8(samples, static_cast<std::uint8_t>(t.value));
    std::vector<std::uint16_t> tile16(samples, t.value);
    void* data = t.bits == 16 && !t.palette ? static_cast<void*>(tile16.data()) : static_cast<void*>(tile8.data());
    for (int y = 0; y < t.h; y += t.tile)
        for (int x = 0; x < t.w; x += t.tile) TIFFWriteTile(tif, data, x, y, 0, 0);
    TIFFClose(tif);
}

// Sets every TileByteCounts entry of a little-endian TIFF (as libtiff
// writes one here) to `count`; false when the file has no such tag.
inline bool set_tile_byte_counts(const std::string& path, std::uint32_t count) {
    std::string s;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        s = all.str();
    }
    auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        std::memcpy(&v, s.data() + at, std::size_t(n));
        return v;
    };
    if (s.size() < 8 || s.compare(0, 2, "II") != 0) return false;
    const std::uint32_t ifd = get(4, 4);
    const std::uint32_t entries = get(ifd, 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + 12 * std::size_t(i);
        if (get(e, 2) != 325) continue;
        const int each = get(e + 2, 2) == 3 ? 2 : 4;  // SHORT or LONG
        const std::uint32_t n = get(e + 4, 4);
        const std::size_t values = n * each <= 4 ? e + 8 : get(e + 8, 4);
        for (std::uint32_t k = 0; k < n; ++k) std::memcpy(s.data() + values + k * each, &count, std::size_t(each));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
        return true;
    }
    return false;
}

// The header of a Radiance RGBE file of w × h: the data follows.
inline std::string rgbe_header(int w, int h) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
}

// A PNG signature and header that claims w × h; no pixels follow.
inline void write_png_header_only(const std::string& path, std::uint32_t w, std::uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr("IHDR", 4);
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) ihdr += static_cast<char>((v >> (8 * k)) & 0xFF);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    const std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size())));
    s += std::string("\x00\x00\x00\x0d", 4) + ihdr;
    for (int k = 3; k >= 0; --k) s += static_cast<char>((crc >> (8 * k)) & 0xFF);
    std::ofstream(path, std::ios::binary) << s;
}

}  // namespace quill::testing
