/*
 * Finds or makes a small picture for a video, a sound or a PDF. shell_thumbnail works out where
 * the desktop's cache keeps the file's picture and takes it from there if its address and
 * modification time still match. Otherwise the module for that kind draws one at the edge of the
 * cache's size class, it is written to the cache, and the caller gets it fitted to the size asked
 * for. The cache is a help only: without a folder for it, or when writing fails, the picture is
 * still returned.
 */
#include "media/shell_thumb.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "base/path.hpp"
#include "media/modules/av.h"
#include "media/modules/pdf.h"
#include "media/modules/tables.hpp"
#include "media/picture.hpp"
#include "media/picture_codecs.hpp"
#include "media/preview_kind.hpp"
#include "platform/child_work.hpp"
#include "platform/open.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

const std::string kNoThumbnail = "No thumbnail";

// A relative XDG_CACHE_HOME is passed over for HOME. An empty answer means no cache:
// thumbnail_cache_path then gives an empty path, and shell_thumbnail neither reads nor writes one.
std::string cache_home() {
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache";
    return {};
}

const char* bucket(std::uint32_t size) {
    if (size <= 128) return "normal";
    if (size <= 256) return "large";
    if (size <= 512) return "x-large";
    return "xx-large";
}

// Must keep the same limits as bucket, or pictures would land in a folder meant for another size:
// 200 goes to "large" at 256. Above 512 the edge stays 1024, however large the request.
std::uint32_t bucket_edge(std::uint32_t size) {
    if (size <= 128) return 128;
    if (size <= 256) return 256;
    if (size <= 512) return 512;
    return 1024;
}

// The desktop's cache names its files by the MD5 of the address in lower-case hex, 32 digits for
// 16 bytes, so other programs find the same entry.
std::string md5_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < n; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Premultiplied RGBA made straight again, in place.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // With alpha 0 there is no colour to win back and the division would fail; 255 needs no
        // change. Otherwise half the alpha is added to round: colour 64 at alpha 128 gives (64 ×
        // 255 + 64) / 128 = 128. The cap covers a colour above its alpha.
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255 + a / 2) / a));
    }
}

// RGBA of a decoded image at its own size (no scaling), straight alpha.
RgbaPicture straight_rgba(const DecodedImage& img) {
    DecodedPicture p = picture_from_image(img, std::max(img.width, img.height), false, img.width, img.height);
    unpremultiply(p.pixels);
    return {p.width, p.height, std::move(p.pixels)};
}

// Shrinks straight RGBA to fit size × size (box filter through the shared
// scaler; colours are averaged premultiplied and given back straight).
RgbaPicture fit_rgba(RgbaPicture pic, std::uint32_t size) {
    if (pic.width <= size && pic.height <= size) return pic;
    DecodedImage img;
    img.width = pic.width;
    img.height = pic.height;
    img.channels = 4;
    img.data.assign(pic.rgba.begin(), pic.rgba.end());
    DecodedPicture small = picture_from_image(img, size, false, img.width, img.height);
    unpremultiply(small.pixels);
    return {small.width, small.height, std::move(small.pixels)};
}

// --- the desktop's cache ------------------------------------------------------

// The text chunks of a PNG (keyword → text).
std::optional<std::string> png_text_chunk(std::string_view bytes, std::string_view key) {
    std::size_t pos = 8;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The chunks follow the 8 signature bytes, each with a length, a type, the data and a
    // checksum: 12 bytes around the data. A header chunk of 13 bytes at 8 puts the next one at 8 +
    // 12 + 13 = 33.
    while (pos + 12 <= bytes.size()) {
        const std::uint32_t len = (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) |
                                  (std::uint32_t(b[pos + 2]) << 8) | b[pos + 3];
        const std::string_view type = bytes.substr(pos + 4, 4);
        if (len > bytes.size() - pos - 12) break;
        // Only uncompressed text is looked at, which is what write_thumbnail_png makes; the
        // keyword ends at a zero byte and the text follows it.
        if (type == "tEXt") {
            const std::string_view data = bytes.substr(pos + 8, len);
            const auto zero = data.find('\0');
            if (zero != std::string_view::npos && data.substr(0, zero) == key) return std::string(data.substr(zero + 1));
        }
        if (type == "IEND") break;
        pos += 12 + len;
    }
    return std::nullopt;
}

std::optional<RgbaPicture> read_cached(const std::string& cache_file, const std::string& uri, std::int64_t mtime,
                                       std::uint32_t size) {
    const int fd = open_regular_file(cache_file);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (ssize_t r; (r = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(r));
        if (bytes.size() > (64u << 20)) break;
    }
    ::close(fd);
    // A missing chunk compares unequal too. The address rules out another file's picture, the time
    // one made before the file changed; either mismatch leads to a new picture.
    if (png_text_chunk(bytes, "Thumb::URI") != uri) return std::nullopt;
    if (png_text_chunk(bytes, "Thumb::MTime") != std::to_string(mtime)) return std::nullopt;
    DecodeLimits limits;
    limits.max_width = limits.max_height = 4096;
    auto img = decode_picture_bytes(bytes, PictureFormat::Png, limits, 0);
    if (!img) return std::nullopt;
    return fit_rgba(straight_rgba(*img), size);
}

// The picture as a PNG with the cache's two keys; false when libpng failed.
bool write_thumbnail_png(FILE* f, const std::string& uri, std::int64_t mtime, const RgbaPicture& pic) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Made before setjmp, so that a jump back from libpng doesn't skip its destructor.
    const std::string mtime_text = std::to_string(mtime);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero; what
    // libpng has allocated is freed and the caller sees false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text texts[2]{};
    // Without compression the keys are written as tEXt chunks, the kind png_text_chunk reads. They
    // must be set before png_write_info, which puts them ahead of the pixels.
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Thumb::URI");
    texts[0].text = const_cast<char*>(uri.c_str());
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Thumb::MTime");
    texts[1].text = const_cast<char*>(mtime_text.c_str());
    png_set_text(png, info, texts, 2);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < pic.height; ++y)
        png_write_row(png, const_cast<png_bytep>(pic.rgba.data() + std::size_t(y) * pic.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void write_cached(const std::string& cache_file, const std::string& uri, std::int64_t mtime, const RgbaPicture& pic) {
    // ".../thumbnails/normal/{md5}.png": the two folders of the cache are private.
    const std::string folder(parent(cache_file));
    const std::string thumbnails(parent(folder));
    std::error_code ec;
    // Only the folders above the two private ones are made here, with the usual permissions. mkdir
    // changes nothing for a folder that is there already; if one can't be made, the open below
    // fails and nothing is cached.
    std::filesystem::create_directories(std::string(parent(thumbnails)), ec);
    ::mkdir(thumbnails.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    // Beside the final file, so the rename stays on one file system and swaps the picture in at
    // once. The process number and the address hash tell writers apart; should two still choose
    // one name, O_EXCL makes the second give up.
    const std::string temp = fmt::format("{}.{}.{}.tmp", cache_file, ::getpid(), std::hash<std::string>{}(uri) & 0xffff);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return;
    }
    bool ok = write_thumbnail_png(f, uri, mtime, pic);
    // The calls stand to the left of `&& ok` so that they run even after a failure. Flushing, then
    // syncing, puts the bytes on disk before the rename, so the final name doesn't come to stand
    // for a half-written picture.
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(::fileno(f)) == 0) && ok;
    std::fclose(f);
    if (!ok || ::rename(temp.c_str(), cache_file.c_str()) != 0) ::unlink(temp.c_str());
}

// --- the video module: a frame near a tenth into a video, or a sound's cover ---

std::optional<RgbaPicture> video_frame(const std::string& path, std::uint32_t size) {
    auto av = av_table();
    if (!av) return std::nullopt;
    struct Room {
        std::uint32_t size;
        RgbaPicture pic;
    } room{size, {}};
    auto give_room = [](void* context, std::uint32_t sw, std::uint32_t sh, std::uint32_t* w,
                        std::uint32_t* h) -> std::uint8_t* {
        auto& r = *static_cast<Room*>(context);
        std::tie(*w, *h) = fit_within(sw, sh, r.size);
        // The buffer goes into the picture first and its address is taken from there, since the
        // pixels are wanted in the copy that `room` keeps.
        r.pic = RgbaPicture{*w, *h, std::vector<std::uint8_t>(std::size_t(*w) * *h * 4)};
        return r.pic.rgba.data();
    };
    if (!(*av)->video_frame(path.c_str(), give_room, &room)) return std::nullopt;
    return std::move(room.pic);
}

std::optional<RgbaPicture> sound_cover(const std::string& path, std::uint32_t size) {
    auto av = av_table();
    if (!av) return std::nullopt;
    struct Cover {
        std::uint32_t size;
        std::optional<RgbaPicture> pic;
    } cover{size, {}};
    // The cover is a picture file of its own (JPEG or PNG, mostly).
    auto each = [](void* context, const std::uint8_t* data, std::size_t n) -> int {
        auto& c = *static_cast<Cover*>(context);
        const std::string_view bytes(reinterpret_cast<const char*>(data), n);
        // The format is told from the first bytes, as no file name comes with the data; a cover
        // that doesn't decode leaves `pic` empty.
        auto img = decode_picture_bytes(bytes, sniff_picture(bytes.substr(0, 16)), DecodeLimits{}, c.size);
        if (img) c.pic = fit_rgba(straight_rgba(*img), c.size);
        return c.pic ? 1 : 0;
    };
    (*av)->attached_pictures(path.c_str(), each, &cover);
    return std::move(cover.pic);
}

// --- the PDF module: the first page ----------------------------------------------------

// Draws in the child process; the module was loaded by the parent.
std::expected<RgbaPicture, std::string> draw_pdf_first_page(const QuillPdfTable& pdf, const std::string& path,
                                                            std::uint32_t size) {
    RgbaPicture pic;
    auto give_room = [](void* context, std::uint32_t sw, std::uint32_t sh, std::uint32_t* w,
                        std::uint32_t* h) -> std::uint8_t* {
        auto& p = *static_cast<RgbaPicture*>(context);
        *w = sw;
        *h = sh;
        p = RgbaPicture{sw, sh, std::vector<std::uint8_t>(std::size_t(sw) * sh * 4)};
        return p.rgba.data();
    };
    char why[512] = {};
    if (!pdf.first_page(path.c_str(), size, give_room, &pic, why, sizeof why)) return std::unexpected(std::string(why));
    return pic;
}

// The child's answer: "P", the width and height (4 bytes each, in this
// machine's order) and the pixels; or "E" and the sentence.
std::string pdf_answer(const std::expected<RgbaPicture, std::string>& page) {
    if (!page) return "E" + page.error();
    // A page of 2 × 1 pixels takes 1 + 4 + 4 + 8 = 17 bytes.
    std::string out = "P";
    out.append(reinterpret_cast<const char*>(&page->width), 4);
    out.append(reinterpret_cast<const char*>(&page->height), 4);
    out.append(reinterpret_cast<const char*>(page->rgba.data()), page->rgba.size());
    return out;
}

}  // namespace

std::expected<RgbaPicture, std::string> pdf_first_page(const std::string& path, std::uint32_t size,
                                                        std::chrono::milliseconds deadline) {
    // poppler can take minutes over a damaged file (its repairs grow with
    // the square of the fragments): it draws in a child process, killed at
    // the deadline, so a hostile PDF holds no thumbnail worker for long.
    auto pdf = pdf_table();
    if (!pdf) return std::unexpected(pdf.error().message);
    // Room for size × size pixels, the 9 bytes in front of them and a sentence. For 256 that is
    // 262,144 + 9 + 4,096 = 266,249.
    const std::size_t most = std::size_t(size) * size * 4 + 9 + 4096;
    const platform::ChildAnswer answer =
        platform::run_in_child([&] { return pdf_answer(draw_pdf_first_page(**pdf, path, size)); }, deadline, most);
    using End = platform::ChildAnswer::End;
    if (answer.end == End::TimedOut) return std::unexpected(std::string("Couldn't draw the PDF: it took too long"));
    const std::string& b = answer.bytes;
    if (answer.end != End::Done || b.empty())
        return std::unexpected(std::string("Couldn't draw the PDF: it couldn't be read (it may be damaged)"));
    if (b[0] == 'E') return std::unexpected(b.substr(1));
    RgbaPicture pic;
    // The nine bytes in front must be there before they are copied out; with fewer, `b.size() - 9`
    // below would wrap around.
    if (b[0] != 'P' || b.size() < 9) return std::unexpected(std::string("Couldn't draw the PDF: the page couldn't be drawn"));
    std::memcpy(&pic.width, b.data() + 1, 4);
    std::memcpy(&pic.height, b.data() + 5, 4);
    if (b.size() - 9 != std::size_t(pic.width) * pic.height * 4)
        return std::unexpected(std::string("Couldn't draw the PDF: the page couldn't be drawn"));
    pic.rgba.assign(b.begin() + 9, b.end());
    return pic;
}

std::string thumbnail_cache_path(const std::string& absolute_path, std::uint32_t size) {
    const std::string home = cache_home();
    if (home.empty()) return {};
    // The address is hashed, not the path, and the size only picks the folder, so requests for 130
    // and 256 share one file.
    return fmt::format("{}/thumbnails/{}/{}.png", home, bucket(size), md5_hex(platform::file_uri(absolute_path)));
}

std::expected<ShellPicture, std::string> shell_thumbnail(const std::string& path, std::uint32_t size) {
    const int fd = open_regular_file(path);
    if (fd < 0) return std::unexpected(kNoThumbnail);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    const auto media = media_kind(path);
    if (!media) return std::unexpected(kNoThumbnail);
    const std::string cache_file = thumbnail_cache_path(path, size);
    const std::string uri = platform::file_uri(path);
    // Taken before drawing: if the file changes meanwhile, the entry carries the old time and the
    // next lookup turns it down.
    const std::int64_t mtime = st.st_mtim.tv_sec;
    if (!cache_file.empty())
        if (auto cached = read_cached(cache_file, uri, mtime, size)) return ShellPicture{std::move(*cached), true};
    std::optional<RgbaPicture> made;
    // Drawn at the class's full edge, not the size asked for, so the entry serves the other sizes
    // of its class too: a request for 200 draws to fit 256, stores that and returns it shrunk to
    // 200.
    const std::uint32_t edge = bucket_edge(size);
    switch (*media) {
        case MediaKind::Video: made = video_frame(path, edge); break;
        case MediaKind::Audio: made = sound_cover(path, edge); break;
        case MediaKind::Pdf: {
            auto page = pdf_first_page(path, edge, kPdfDeadline);
            if (!page) return std::unexpected(page.error());
            made = std::move(*page);
            break;
        }
    }
    if (!made) return std::unexpected(kNoThumbnail);
    if (!cache_file.empty()) write_cached(cache_file, uri, mtime, *made);
    return ShellPicture{fit_rgba(std::move(*made), size), false};
}

}  // namespace quill
