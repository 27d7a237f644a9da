#include "media/picture.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"
#include "media/picture_codecs.hpp"
#include "media/preview_kind.hpp"
#include "media/words.hpp"

namespace quill {
namespace {

constexpr std::uint64_t kThumbFileLimit = 268'435'456;

// The extension of the text after the last "/": not base/path's name, as a
// path ending in "/" has none here.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return extension(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool starts(std::string_view head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

float sample_at(const DecodedImage& img, std::size_t index) {
    switch (img.depth) {
        case SampleDepth::U8: return img.data[index] / 255.0f;
        case SampleDepth::U16: {
            std::uint16_t v;
            std::memcpy(&v, img.data.data() + index * 2, 2);
            return v / 65535.0f;
        }
        case SampleDepth::F32: {
            float v;
            std::memcpy(&v, img.data.data() + index * 4, 4);
            return v;
        }
    }
    return 0;
}

// One pixel as RGBA floats.
void pixel_rgba(const DecodedImage& img, std::size_t pixel, float out[4]) {
    const std::size_t base = pixel * static_cast<std::size_t>(img.channels);
    switch (img.channels) {
        case 1: out[0] = out[1] = out[2] = sample_at(img, base); out[3] = 1; break;
        case 2: out[0] = out[1] = out[2] = sample_at(img, base); out[3] = sample_at(img, base + 1); break;
        case 3:
            for (int c = 0; c < 3; ++c) out[c] = sample_at(img, base + c);
            out[3] = 1;
            break;
        default:
            for (int c = 0; c < 4; ++c) out[c] = sample_at(img, base + c);
            break;
    }
}

std::uint8_t to_byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

float srgb_encode(float v) {
    if (!(v > 0)) v = 0;
    if (v > 1) v = 1;
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

PictureFormat sniff_picture(std::string_view h) {
    if (starts(h, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts(h, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
    if (starts(h, "GIF87a") || starts(h, "GIF89a")) return PictureFormat::Gif;
    if (starts(h, "BM")) return PictureFormat::Bmp;
    if (h.size() >= 12 && starts(h, "RIFF") && h.substr(8, 4) == "WEBP") return PictureFormat::WebP;
    if (starts(h, std::string_view("II*\0", 4)) || starts(h, std::string_view("MM\0*", 4))) return PictureFormat::Tiff;
    if (starts(h, "\x76\x2F\x31\x01")) return PictureFormat::Exr;
    if (starts(h, "qoif")) return PictureFormat::Qoi;
    if (starts(h, "#?RADIANCE") || starts(h, "#?RGBE")) return PictureFormat::Hdr;
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' &&
        (h[2] == ' ' || h[2] == '\n' || h[2] == '\r' || h[2] == '\t' || h[2] == '#'))
        return PictureFormat::Pnm;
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

std::expected<DecodedImage, DecodeError> decode_picture(const std::string& path, const DecodeLimits& limits,
                                                        std::uint32_t fit_edge) {
    const int fd = open_regular_file(path);
    if (fd < 0) {
        const int err = -fd;
        char buf[256];
        return std::unexpected(DecodeError{DecodeError::Kind::Open,
                                           err == EINVAL ? std::string("not a regular file")
                                                         : std::string(::strerror_r(err, buf, sizeof buf))});
    }
    // The whole file in memory: every decoder reads from there.
    std::string bytes;
    {
        char chunk[65536];
        for (;;) {
            const ssize_t r = ::read(fd, chunk, sizeof chunk);
            if (r < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fd);
                char buf[256];
                return std::unexpected(DecodeError{DecodeError::Kind::Open, ::strerror_r(err, buf, sizeof buf)});
            }
            if (r == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(r));
            if (bytes.size() > limits.max_bytes)
                return ::close(fd), std::unexpected(DecodeError{DecodeError::Kind::TooLarge, "file too large"});
        }
    }
    ::close(fd);
    PictureFormat format = sniff_picture(std::string_view(bytes).substr(0, 16));
    if (format == PictureFormat::Unknown) format = picture_format_of_name(path);
    return decode_picture_bytes(bytes, format, limits, fit_edge);
}

std::string picture_description(int channels, SampleDepth depth) {
    const char* ch = channels == 1 ? "Grey" : channels == 2 ? "Grey + alpha" : channels == 3 ? "RGB" : "RGBA";
    const char* d = depth == SampleDepth::U8 ? "8-bit" : depth == SampleDepth::U16 ? "16-bit" : "32-bit float";
    return fmt::format("{}, {}", ch, d);
}

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t edge) {
    if (w <= edge && h <= edge) return {w, h};
    const double f = std::min(double(edge) / w, double(edge) / h);
    const auto nw = static_cast<std::uint32_t>(std::max<long>(1, std::lround(w * f)));
    const auto nh = static_cast<std::uint32_t>(std::max<long>(1, std::lround(h * f)));
    return {nw, nh};
}

void premultiply_rgba(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
    }
}

DecodedPicture picture_from_image(const DecodedImage& img, std::uint32_t edge, bool hdr, std::uint32_t image_width,
                                  std::uint32_t image_height) {
    DecodedPicture out;
    out.image_width = image_width;
    out.image_height = image_height;
    out.description = picture_description(img.channels, img.depth);
    if (hdr) out.description += " · linear, shown as sRGB";
    if (img.width == 0 || img.height == 0) return out;
    // The scaled size follows the file's own image; a decoder that shrank
    // while decoding gave fewer pixels to average.
    const auto [nw, nh] = fit_within(image_width ? image_width : img.width, image_height ? image_height : img.height,
                                     edge);
    const std::uint32_t sw = img.width, sh = img.height;
    const bool linear = hdr || img.depth == SampleDepth::F32;
    out.width = std::min(nw, sw);
    out.height = std::min(nh, sh);
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    std::vector<double> sums(std::size_t(out.width) * 4);
    float px[4];
    for (std::uint32_t oy = 0; oy < out.height; ++oy) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(oy) * sh / out.height);
        const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t(oy + 1) * sh / out.height));
        std::fill(sums.begin(), sums.end(), 0.0);
        std::vector<std::uint32_t> counts(out.width, 0);
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t ox = 0; ox < out.width; ++ox) {
                const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t(ox) * sw / out.width);
                const std::uint32_t x1 =
                    std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t(ox + 1) * sw / out.width));
                for (std::uint32_t x = x0; x < x1; ++x) {
                    pixel_rgba(img, std::size_t(y) * sw + x, px);
                    for (int c = 0; c < 4; ++c) sums[ox * 4 + c] += px[c];
                }
                counts[ox] += x1 - x0;
            }
        }
        for (std::uint32_t ox = 0; ox < out.width; ++ox) {
            std::uint8_t* d = &out.pixels[(std::size_t(oy) * out.width + ox) * 4];
            const double n = counts[ox];
            for (int c = 0; c < 4; ++c) {
                const float v = static_cast<float>(sums[ox * 4 + c] / n);
                d[c] = (linear && c < 3) ? to_byte(srgb_encode(v)) : to_byte(v);
            }
        }
    }
    premultiply_rgba(out.pixels);
    return out;
}

std::expected<DecodedPicture, std::string> image_thumbnail(const std::string& path, bool hdr, std::uint64_t size,
                                                           std::uint32_t edge) {
    if (size > kThumbFileLimit) return std::unexpected(fmt::format("Too big to preview ({}).", media_size_text(size)));
    DecodeLimits limits;
    auto image = decode_picture(path, limits, edge);
    if (!image) {
        switch (image.error().kind) {
            case DecodeError::Kind::Open: return std::unexpected("Couldn't open it: " + image.error().text);
            case DecodeError::Kind::TooLarge: return std::unexpected(std::string("Too large to preview safely."));
            case DecodeError::Kind::Corrupt: return std::unexpected("Couldn't read the image: " + image.error().text);
        }
    }
    const std::uint32_t w = image->full_width ? image->full_width : image->width;
    const std::uint32_t h = image->full_height ? image->full_height : image->height;
    return picture_from_image(*image, edge, hdr, w, h);
}

}  // namespace quill
