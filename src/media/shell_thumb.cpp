#include "media/shell_thumb.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <png.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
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

#include "base/path.hpp"
#include "media/picture.hpp"
#include "media/picture_codecs.hpp"
#include "media/preview_kind.hpp"
#include "platform/child_work.hpp"
#include "platform/open.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

const std::string kNoThumbnail = "No thumbnail";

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

std::uint32_t bucket_edge(std::uint32_t size) {
    if (size <= 128) return 128;
    if (size <= 256) return 256;
    if (size <= 512) return 512;
    return 1024;
}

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
    while (pos + 12 <= bytes.size()) {
        const std::uint32_t len = (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) |
                                  (std::uint32_t(b[pos + 2]) << 8) | b[pos + 3];
        const std::string_view type = bytes.substr(pos + 4, 4);
        if (len > bytes.size() - pos - 12) break;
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
    const std::string mtime_text = std::to_string(mtime);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text texts[2]{};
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
    std::filesystem::create_directories(std::string(parent(thumbnails)), ec);
    ::mkdir(thumbnails.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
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
    ok = (std::fflush(f) == 0) && ok;
    ok = (::fsync(::fileno(f)) == 0) && ok;
    std::fclose(f);
    if (!ok || ::rename(temp.c_str(), cache_file.c_str()) != 0) ::unlink(temp.c_str());
}

// --- FFmpeg: a frame near a tenth into a video, or a sound's cover ------------

struct Deadline {
    std::chrono::steady_clock::time_point end;
};
int interrupt(void* opaque) { return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->end ? 1 : 0; }

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::unique_ptr<AVFormatContext, FormatCloser> open_media(const std::string& path, Deadline& deadline) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return nullptr;
    ctx->interrupt_callback.callback = interrupt;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    // Only the file itself: a playlist or concat file must not lead the
    // demuxer to other files or to the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) return nullptr;
    std::unique_ptr<AVFormatContext, FormatCloser> owned(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
    return owned;
}

std::optional<RgbaPicture> frame_to_rgba(const AVFrame* frame, std::uint32_t size) {
    if (frame->width <= 0 || frame->height <= 0) return std::nullopt;
    const auto [w, h] = fit_within(static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height), size);
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                     nullptr, nullptr);
    if (!sws) return std::nullopt;
    RgbaPicture pic{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    std::uint8_t* dst[4] = {pic.rgba.data(), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(w * 4), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    sws_freeContext(sws);
    return pic;
}

std::optional<RgbaPicture> video_frame(const std::string& path, std::uint32_t size) {
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(8)};
    auto fmt_ctx = open_media(path, deadline);
    if (!fmt_ctx) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt_ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return std::nullopt;
    AVStream* stream = fmt_ctx->streams[index];
    std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) return std::nullopt;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return std::nullopt;
    // A frame near a tenth of the way in; the start when the length is unknown.
    std::int64_t target = AV_NOPTS_VALUE;
    if (fmt_ctx->duration > 0) {
        const std::int64_t at = fmt_ctx->duration / 10;
        target = av_rescale_q(at, AV_TIME_BASE_Q, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
        if (av_seek_frame(fmt_ctx.get(), index, target, AVSEEK_FLAG_BACKWARD) < 0) target = AV_NOPTS_VALUE;
        else avcodec_flush_buffers(dec.get());
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> kept;
    bool draining = false;
    for (int packets = 0; packets < 2000;) {
        if (!draining) {
            const int rc = av_read_frame(fmt_ctx.get(), packet.get());
            if (rc < 0) {
                draining = true;
                avcodec_send_packet(dec.get(), nullptr);
            } else {
                ++packets;
                if (packet->stream_index == index) avcodec_send_packet(dec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        for (;;) {
            const int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) break;
            if (rc < 0) return kept ? frame_to_rgba(kept.get(), size) : std::nullopt;
            const std::int64_t pts = frame->best_effort_timestamp;
            if (target == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts >= target) return frame_to_rgba(frame.get(), size);
            kept.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
        if (draining && !kept) return std::nullopt;
        if (draining) return frame_to_rgba(kept.get(), size);
    }
    return kept ? frame_to_rgba(kept.get(), size) : std::nullopt;
}

std::optional<RgbaPicture> sound_cover(const std::string& path, std::uint32_t size) {
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(8)};
    auto fmt_ctx = open_media(path, deadline);
    if (!fmt_ctx) return std::nullopt;
    for (unsigned i = 0; i < fmt_ctx->nb_streams; ++i) {
        const AVStream* s = fmt_ctx->streams[i];
        if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0) continue;
        // The cover is a picture file of its own (JPEG or PNG, mostly).
        const std::string_view bytes(reinterpret_cast<const char*>(s->attached_pic.data),
                                     static_cast<std::size_t>(s->attached_pic.size));
        auto img = decode_picture_bytes(bytes, sniff_picture(bytes.substr(0, 16)), DecodeLimits{}, size);
        if (img) return fit_rgba(straight_rgba(*img), size);
    }
    return std::nullopt;
}

// --- poppler: the first page ----------------------------------------------------

void quiet_poppler(const std::string&, void*) {}

std::expected<RgbaPicture, std::string> draw_pdf_first_page(const std::string& path, std::uint32_t size) {
    // A damaged file makes poppler report every repair it tries; none of it is for the user.
    poppler::set_debug_error_function(quiet_poppler, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) return std::unexpected(std::string("Couldn't draw the PDF: it couldn't be opened (it may be damaged)"));
    if (doc->is_locked()) return std::unexpected(std::string("Couldn't draw the PDF: it is password-protected"));
    if (doc->pages() < 1) return std::unexpected(std::string("Couldn't draw the PDF: it has no pages"));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return std::unexpected(std::string("Couldn't draw the PDF: its first page couldn't be read"));
    const poppler::rectf box = page->page_rect();
    double pw = box.width(), ph = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
        std::swap(pw, ph);
    if (!(pw > 0) || !(ph > 0)) return std::unexpected(std::string("Couldn't draw the PDF: its first page is empty"));
    // Taller than wide: the height is the size; else the width.
    const bool portrait = ph > pw;
    const double dpi = 72.0 * size / (portrait ? ph : pw);
    const int w = portrait ? std::max(1, static_cast<int>(std::lround(pw * dpi / 72.0))) : static_cast<int>(size);
    const int h = portrait ? static_cast<int>(size) : std::max(1, static_cast<int>(std::lround(ph * dpi / 72.0)));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, 0, w, h);
    if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
        return std::unexpected(std::string("Couldn't draw the PDF: the page couldn't be drawn"));
    RgbaPicture pic{static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height()), {}};
    pic.rgba.resize(std::size_t(pic.width) * pic.height * 4);
    const char* data = img.const_data();
    for (std::uint32_t y = 0; y < pic.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(data + std::size_t(y) * img.bytes_per_row());
        for (std::uint32_t x = 0; x < pic.width; ++x) {
            // Premultiplied BGRA in memory; the paper is opaque.
            std::uint8_t* d = &pic.rgba[(std::size_t(y) * pic.width + x) * 4];
            d[0] = row[x * 4 + 2];
            d[1] = row[x * 4 + 1];
            d[2] = row[x * 4 + 0];
            d[3] = row[x * 4 + 3];
        }
    }
    return pic;
}

// The child's answer: "P", the width and height (4 bytes each, in this
// machine's order) and the pixels; or "E" and the sentence.
std::string pdf_answer(const std::expected<RgbaPicture, std::string>& page) {
    if (!page) return "E" + page.error();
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
    const std::size_t most = std::size_t(size) * size * 4 + 9 + 4096;
    const platform::ChildAnswer answer =
        platform::run_in_child([&] { return pdf_answer(draw_pdf_first_page(path, size)); }, deadline, most);
    using End = platform::ChildAnswer::End;
    if (answer.end == End::TimedOut) return std::unexpected(std::string("Couldn't draw the PDF: it took too long"));
    const std::string& b = answer.bytes;
    if (answer.end != End::Done || b.empty())
        return std::unexpected(std::string("Couldn't draw the PDF: it couldn't be read (it may be damaged)"));
    if (b[0] == 'E') return std::unexpected(b.substr(1));
    RgbaPicture pic;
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
    const std::int64_t mtime = st.st_mtim.tv_sec;
    if (!cache_file.empty())
        if (auto cached = read_cached(cache_file, uri, mtime, size)) return ShellPicture{std::move(*cached), true};
    std::optional<RgbaPicture> made;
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
