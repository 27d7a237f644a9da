/*
 * Turns a picture file's bytes into a Frame of 16-bit values, and a Frame into 8-bit RGBA for
 * display. load_frame picks where the bytes come from (a server reader, DPX bands read in place,
 * or a buffer kept by the thread) and frame_from_bytes picks the decoder. Full-size DPX and
 * OpenEXR skip the 32-bit float picture; the rest goes through finish_frame, which shrinks and
 * rounds to halves. For display, a view becomes a table indexed by a half's bits, while a Lut is
 * interpolated for each pixel. The server reader is shared under a mutex; the reused buffers
 * belong to single threads.
 */
#include "media/sequence/frame.hpp"

#include <fmt/format.h>
#include <immintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/path.hpp"
#include "media/picture.hpp"
#include "media/picture_codecs.hpp"
#include "media/sequence/dpx.hpp"
#include "media/sequence/file_bytes.hpp"

namespace quill {
namespace {

// A static inside a function is built on first use, so the lock and the reader below exist even
// when another file's static initialiser sets the reader.
std::mutex& reader_lock() {
    static std::mutex lock;
    return lock;
}
ServerFrameReader& server_reader() {
    static ServerFrameReader reader;
    return reader;
}

bool is_dpx_name(std::string_view path) {
    const std::string_view name = quill::name(path);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = name.substr(dot + 1);
    // Setting bit 0x20 folds case: 'D' (0x44) becomes 'd' (0x64), and no byte other than those two
    // gives 'd', so the test is exact.
    return ext.size() == 3 && (ext[0] | 0x20) == 'd' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'x';
}

// 32-bit float RGBA of any decoded layout.
std::vector<float> rgba_floats(const DecodedImage& image) {
    const std::size_t count = std::size_t(image.width) * image.height;
    const int ch = image.channels;
    // Starting from 1 gives pictures without alpha an opaque one, as the loop below leaves px[3]
    // alone for one and three channels.
    std::vector<float> out(count * 4, 1.0f);
    // The index counts samples, not bytes. Wider samples are copied out with memcpy because the
    // byte storage promises no alignment for them, and they are taken to be in the machine's byte
    // order.
    const auto sample = [&](std::size_t i) -> float {
        switch (image.depth) {
            case SampleDepth::U8: return float(image.data[i]) / 255.0f;
            case SampleDepth::U16: {
                std::uint16_t v;
                std::memcpy(&v, image.data.data() + 2 * i, 2);
                return float(v) / 65535.0f;
            }
            case SampleDepth::F32: {
                float v;
                std::memcpy(&v, image.data.data() + 4 * i, 4);
                return v;
            }
        }
        return 0.0f;
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t p = r.begin(); p < r.end(); ++p) {
            float* px = out.data() + 4 * p;
            const std::size_t base = p * std::size_t(ch);
            // Grey is spread over the three colours, and a second channel is alpha. The other
            // branch copies channels straight across, so it relies on there being no more than
            // four.
            if (ch <= 2) {
                px[0] = px[1] = px[2] = sample(base);
                if (ch == 2) px[3] = sample(base + 1);
            } else {
                for (int k = 0; k < ch; ++k) px[k] = sample(base + k);
            }
        }
    });
    return out;
}

std::string layout_description(const DecodedImage& image) {
    const char* channels = image.channels <= 2 ? "Grey" : "RGB";
    switch (image.depth) {
        case SampleDepth::U8: return fmt::format("{}, 8-bit", channels);
        case SampleDepth::U16: return fmt::format("{}, 16-bit", channels);
        case SampleDepth::F32: return fmt::format("{}, float, linear", channels);
    }
    return channels;
}

// Sizes the frame's pixels to `count` halves: in the thread's spare buffer
// when it fits without wasting more than its own size, else in a fresh one.
// Fresh ones take ordinary pages: asking for large ones makes the kernel
// compact memory as it faults them in, which on a busy machine costs several
// times the faults it saves.
void size_frame_pixels(Frame& frame, std::size_t count) {
    // A spare with room for 100 values serves counts from 50 to 100; at 49 it is dropped, so a
    // small frame doesn't hold on to a large buffer. After the swap the resize stays within the
    // capacity and allocates nothing.
    auto& spare = spare_frame_pixels();
    if (spare.capacity() >= count && spare.capacity() / 2 <= count) frame.pixels.swap(spare);
    else spare = {};  // another size: let go rather than passed round
    frame.pixels.resize(count);
}

// Shrinks (when asked and the picture is large enough) and stores as halves.
Frame finish_frame(std::vector<float> pixels, std::uint32_t w, std::uint32_t h, std::string description,
                   FrameEncoding encoding, std::uint32_t scale) {
    // A shrink must leave at least four pixels each way: at scale 4 a 16 × 16 picture becomes 4 ×
    // 4, while a 15 × 15 one stays at full size. Rows and columns left over by the division are
    // dropped, so a width of 1923 at scale 2 gives 961.
    if (scale >= 2 && std::uint64_t(w) >= 4ull * scale && std::uint64_t(h) >= 4ull * scale) {
        const std::uint32_t nw = w / scale, nh = h / scale;
        std::vector<float> shrunk(std::size_t(nw) * nh * 4, 0.0f);
        const float weight = 1.0f / float(scale * scale);
        // Each output row reads its own block of source rows and writes only its own span, so rows
        // can be made in any order.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nh), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t y = r.begin(); y < r.end(); ++y)
                downscale_rows(y, std::span<float>(shrunk.data() + y * nw * 4, std::size_t(nw) * 4), pixels, w,
                               scale, weight);
        });
        pixels = std::vector<float>();  // the full size is let go before the halves are made
        pixels.swap(shrunk);
        w = nw;
        h = nh;
    }
    Frame frame;
    // The room has to be sized first: floats_to_halves writes one value for each it reads and
    // doesn't grow its output.
    size_frame_pixels(frame, pixels.size());
    floats_to_halves(pixels, frame.pixels);
    frame.width = w;
    frame.height = h;
    frame.description = std::move(description);
    frame.encoding = encoding;
    return frame;
}

// Compiled for F16C and AVX whatever the rest of the program targets, so it may be called only
// once has_f16c has said yes. Eight values go at a time and the rest singly: of 19, two rounds
// take 16 and the last loop takes 3. Widening a half is exact, so both loops agree.
__attribute__((target("f16c,avx"))) void floats_f16c(const std::uint16_t* in, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < n; ++i) out[i] = half_to_float(in[i]);
}

bool has_f16c();

void halves_to_floats(std::span<const std::uint16_t> in, std::span<float> out) {
    const bool fast = has_f16c();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, in.size(), 65536),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          if (fast) {
                              floats_f16c(in.data() + r.begin(), out.data() + r.begin(), r.end() - r.begin());
                          } else {
                              for (std::size_t i = r.begin(); i < r.end(); ++i) out[i] = half_to_float(in[i]);
                          }
                      });
}

// OpenEXR's halves are the frame's own: at full size they are kept as read;
// to be shrunk they become floats first, as any other picture's samples.
std::expected<Frame, std::string> exr_frame(std::string_view data, const DecodeLimits& limits, std::uint32_t scale) {
    // Room for the floats of a shrink beside the halves.
    auto image = decode_exr_halves(data, limits, scale >= 2 ? 8 + 16 : 8);
    if (!image) return std::unexpected(fmt::format("Couldn't read the image: {}", image.error().text));
    const std::uint32_t w = image->width, h = image->height;
    std::string description = "RGB, float, linear";
    // The same test as in finish_frame, and the two must stay alike: if this one passed where that
    // one didn't, a full-size picture would be widened to floats and rounded back for nothing.
    if (scale >= 2 && std::uint64_t(w) >= 4ull * scale && std::uint64_t(h) >= 4ull * scale) {
        std::vector<float> pixels(image->rgba.size());
        halves_to_floats(image->rgba, pixels);
        // The halves are let go before finish_frame makes the shrunk picture, to keep the peak of
        // memory down.
        image->rgba = UninitVector<std::uint16_t>();
        return finish_frame(std::move(pixels), w, h, std::move(description), FrameEncoding::Linear, scale);
    }
    Frame frame;
    // The decoder's buffer is moved in, not copied, so the thread's spare buffer is neither used
    // nor dropped on this path.
    frame.pixels = std::move(image->rgba);
    frame.width = w;
    frame.height = h;
    frame.description = std::move(description);
    frame.encoding = FrameEncoding::Linear;
    return frame;
}

// Needs has_f16c, like floats_f16c. The rounding is fixed to nearest in the instruction itself, so
// the vector part matches what float_to_half gives for the tail and on processors without F16C.
__attribute__((target("f16c,avx"))) void halves_f16c(const float* in, std::uint16_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(in + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    for (; i < n; ++i) out[i] = float_to_half(in[i]);
}

// The processor is asked once, at the first call; the language makes that first initialisation
// sound when several threads arrive together.
bool has_f16c() {
    static const bool yes = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return yes;
}

float clamp01(float c) { return c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c; }  // NaN gives 1: callers filter NaN first

// Halves round away from zero: 0.5 gives 127.5 and so 128. NaN must be filtered out by the caller,
// since std::clamp passes it through and converting it to an integer is undefined.
std::uint8_t to_byte(float c) {
    const float v = std::round(c * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Expects 0 to 1. A straight line near black, then a power of 1/2.4: linear 0.5 gives about 0.735,
// which to_byte makes 188.
float srgb_encode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f; }

}  // namespace

// One buffer for each thread, so it needs no lock; pixels left here are found again only by a
// frame sized on the same thread.
UninitVector<std::uint16_t>& spare_frame_pixels() {
    thread_local UninitVector<std::uint16_t> spare;
    return spare;
}

// load_frame copies the reader under the same lock, so a load already under way finishes with the
// reader it took.
void set_server_frame_reader(ServerFrameReader reader) {
    std::lock_guard guard(reader_lock());
    server_reader() = std::move(reader);
}

// Rounds to nearest under the default rounding mode: 1.0 gives 0x3C00, and magnitudes from 65520
// up become infinity.
std::uint16_t float_to_half(float value) {
    const _Float16 h = static_cast<_Float16>(value);
    std::uint16_t bits;
    std::memcpy(&bits, &h, 2);
    return bits;
}

float half_to_float(std::uint16_t bits) {
    _Float16 h;
    std::memcpy(&h, &bits, 2);
    return static_cast<float>(h);
}

void floats_to_halves_portable(std::span<const float> in, std::span<std::uint16_t> out) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = float_to_half(in[i]);
}

void floats_to_halves(std::span<const float> in, std::span<std::uint16_t> out) {
    const bool fast = has_f16c();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, in.size(), 65536),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          const std::size_t n = r.end() - r.begin();
                          if (fast) halves_f16c(in.data() + r.begin(), out.data() + r.begin(), n);
                          else floats_to_halves_portable(in.subspan(r.begin(), n), out.subspan(r.begin(), n));
                      });
}

// Averages a scale × scale block into each output pixel, alpha just like the colours. At scale 2,
// output pixel x 5 of row 3 is the mean of columns 10 and 11 in rows 6 and 7, with a weight of
// 0.25. The output width comes from out_row's size, and the source must hold all the rows and
// columns of those blocks, as nothing is checked here.
void downscale_rows(std::size_t y, std::span<float> out_row, std::span<const float> source,
                    std::size_t source_width, std::uint32_t scale, float weight) {
    const std::size_t nw = out_row.size() / 4;
    for (std::size_t x = 0; x < nw; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (std::uint32_t dy = 0; dy < scale; ++dy) {
            const float* row = source.data() + ((y * scale + dy) * source_width) * 4;
            for (std::uint32_t dx = 0; dx < scale; ++dx) {
                const float* px = row + (x * scale + dx) * 4;
                for (int k = 0; k < 4; ++k) sum[k] += px[k];
            }
        }
        for (int k = 0; k < 4; ++k) out_row[x * 4 + k] = sum[k] * weight;
    }
}

namespace {

// A DPX frame at full size: the rows go straight to the frame's form (the
// file's own words for a 10-bit RGB scan, else half floats), so no picture
// of 32-bit floats is ever held. `read` runs one of the DPX frame readers
// with the frame's sizing.
template <class Read>
std::expected<Frame, std::string> full_size_dpx(const Read& read) {
    Frame frame;
    // Called by the reader once the header has passed its checks, before any pixel is written. A
    // word takes two 16-bit values and a binary16 pixel four: 1920 × 1080 needs 4147200 values as
    // words and 8294400 as halves.
    auto header = read([&](std::uint32_t w, std::uint32_t h, bool words) {
        size_frame_pixels(frame, std::size_t(w) * h * (words ? 2 : 4));
        return std::span<std::uint16_t>(frame.pixels);
    });
    if (!header) return std::unexpected(header.error());
    frame.width = header->width;
    frame.height = header->height;
    frame.description = std::move(header->description);
    frame.encoding = header->encoding;
    // The reader gives 0 for a picture made binary16, so a nonzero word_top alone marks the words
    // form. Form and word_top must be set together, because the shifts that unpack a word depend
    // on the latter.
    if (header->word_top != 0) {
        frame.form = FrameForm::Words;
        frame.word_top = header->word_top;
    }
    return frame;
}

// The half nearest v / 1023 for each 10-bit sample v, as the DPX reader
// makes them.
const std::array<std::uint16_t, 1024>& ten_bit_halves() {
    static const std::array<std::uint16_t, 1024> table = [] {
        std::array<std::uint16_t, 1024> t{};
        for (std::size_t v = 0; v < t.size(); ++v) t[v] = float_to_half(float(v) / 1023.0f);
        return t;
    }();
    return table;
}

// The words lie in storage typed as 16-bit values, so a pixel is found by its byte offset and
// copied out with memcpy, which respects the aliasing rules.
std::uint32_t word_of(const Frame& frame, std::size_t pixel) {
    std::uint32_t word;
    std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(frame.pixels.data()) + 4 * pixel, 4);
    return word;
}

}  // namespace

std::expected<Frame, std::string> frame_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes,
                                                   std::uint32_t scale) {
    // DPX goes by the name alone, ahead of the other formats; those have their first bytes looked
    // at when the name tells nothing.
    if (is_dpx_name(name)) {
        if (scale < 2)
            return full_size_dpx([&](const DpxFrameBegin& begin) { return read_dpx_frame(bytes, begin); });
        std::vector<float> full;  // to be shrunk
        std::uint32_t width = 0;
        // The size callback runs before any row, so the row callback finds `width` and `full`
        // ready. Rows may come from several threads at once, which works because each is copied to
        // its own place and the vector is no longer resized.
        auto header = read_dpx_rows(
            bytes,
            [&](std::uint32_t w, std::uint32_t h) {
                width = w;
                full.resize(std::size_t(w) * h * 4);
            },
            [&](std::uint32_t y, std::span<const float> rgba) {
                std::copy(rgba.begin(), rgba.end(), full.begin() + std::ptrdiff_t(std::size_t(y) * width * 4));
            });
        if (!header) return std::unexpected(header.error());
        return finish_frame(std::move(full), header->width, header->height, std::move(header->description),
                            header->encoding, scale);
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    PictureFormat format = picture_format_of_name(quill::name(name));
    // Up to 64 bytes are enough for the look at the content; a shorter file offers what it has.
    if (format == PictureFormat::Unknown) format = sniff_picture(data.substr(0, std::min<std::size_t>(data.size(), 64)));
    if (format == PictureFormat::Unknown)
        return std::unexpected(std::string("Couldn't read it: the file's kind isn't known"));
    const DecodeLimits limits{.max_width = 16384, .max_height = 16384, .max_bytes = 4'294'967'296ull};
    if (format == PictureFormat::Exr) return exr_frame(data, limits, scale);
    auto image = decode_picture_bytes(data, format, limits, 0);
    if (!image) return std::unexpected(fmt::format("Couldn't read the image: {}", image.error().text));
    std::string description = layout_description(*image);
    // Float samples are taken as linear light and integer ones as ready for display, which is what
    // auto_view later goes by.
    const FrameEncoding encoding = image->depth == SampleDepth::F32 ? FrameEncoding::Linear : FrameEncoding::Display;
    const std::uint32_t w = image->width, h = image->height;
    std::vector<float> pixels = rgba_floats(*image);
    *image = DecodedImage{};
    // The decoded samples have just been let go, so only the float picture is held while it is
    // shrunk and rounded.
    return finish_frame(std::move(pixels), w, h, std::move(description), encoding, scale);
}

std::expected<Frame, std::string> load_frame(const std::string& path, std::uint32_t scale) {
    ServerFrameReader server;
    {
        // Only the copy is made under the lock. The reader is called outside it, so slow reads on
        // several threads don't wait for each other or hold up set_server_frame_reader.
        std::lock_guard guard(reader_lock());
        server = server_reader();
    }
    // Both members are tested before the call because the reader is a default-made one until
    // somebody sets it.
    if (server.is_server && server.read && server.is_server(path)) {
        auto read = server.read(path, kLargestFrameFile);
        if (!read) return std::unexpected(fmt::format("Couldn't read it: {}", read.error()));
        return frame_from_bytes(path, *read, scale);
    }
    // Only full size can be read in bands; a shrink goes on below to frame_from_bytes, which needs
    // the whole file's bytes.
    if (is_dpx_name(path) && scale < 2) {
        // Read where it is decoded, band by band, rather than whole first.
        auto file = open_regular_file(path, kLargestFrameFile);
        if (!file) {
            if (file.error().too_big) return std::unexpected(std::string("Too big to play."));
            return std::unexpected(fmt::format("Couldn't read it: {}", file.error().text));
        }
        std::array<std::uint8_t, kDpxHeadBytes> head;
        auto got = file->read_at(0, head);
        if (!got) return std::unexpected(fmt::format("Couldn't read it: {}", got.error()));
        // A file smaller than the array fills only its start, so the span is cut to what was read
        // and the unset rest is never seen.
        const std::span<const std::uint8_t> head_bytes(head.data(), *got);
        // Called by several decoding threads at once, which RegularFile::read_at allows. It holds
        // `file` by reference, and `file` lives until the DPX reader below has returned.
        const DpxReadAt read_at = [&file](std::uint64_t offset,
                                          std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
            auto read = file->read_at(offset, into);
            if (!read) return std::unexpected(fmt::format("Couldn't read it: {}", read.error()));
            return *read;
        };
        return full_size_dpx([&](const DpxFrameBegin& begin) {
            return read_dpx_frame_at(head_bytes, file->size(), read_at, begin);
        });
    }
    // Each loader keeps its file buffer from frame to frame (up to a size:
    // a rare huge frame's is let go after it).
    constexpr std::size_t kKeptBuffer = 64ull << 20;
    thread_local std::vector<std::uint8_t> buffer;
    // Its destructor runs on every way out below, after the returned frame has been made from the
    // buffer. A capacity of 100 MiB is freed and one of 50 MiB is kept for the next frame.
    struct Trim {
        ~Trim() {
            if (buffer.capacity() > kKeptBuffer) buffer = std::vector<std::uint8_t>();
        }
    } trim;
    auto read = read_regular_file_into(path, kLargestFrameFile, buffer);
    if (!read) {
        if (read.error().too_big) return std::unexpected(std::string("Too big to play."));
        return std::unexpected(fmt::format("Couldn't read it: {}", read.error().text));
    }
    // The span ends at the bytes just read, not at buffer.size(): the buffer may still hold the
    // tail of an earlier, larger file.
    return frame_from_bytes(path, std::span<const std::uint8_t>(buffer.data(), *read), scale);
}

// The display byte of one binary16 sample at exposure multiplier `e`. Infinities and NaN are
// settled first, so they show the same in every view and at every exposure.
std::uint8_t view_to_display(std::uint16_t bits, View view, float e) {
    const float x = half_to_float(bits);
    if (std::isnan(x) || x == -INFINITY) return 0;
    if (x == INFINITY) return 255;
    float c = 0;
    switch (view) {
        // Auto shows values as stored here, since a lone sample carries no encoding; auto_view
        // gives the view that suits a frame's encoding.
        case View::Auto:
        case View::Raw: c = clamp01(x * e); break;
        case View::Srgb: c = srgb_encode(clamp01(x * e)); break;
        case View::Rec709: {
            c = clamp01(x * e);
            // The Rec. 709 curve: a straight line below 0.018, a power above it.
            c = c < 0.018f ? 4.5f * c : 1.099f * std::pow(c, 0.45f) - 0.099f;
            break;
        }
        case View::Log: {
            // Cineon film density back to linear light: x × 1023 is the 10-bit code, 0.002 the
            // density of one code step and 0.6 the film gamma. Code 685 gives 1, and code 95 gives
            // about 0.0108, which the next line's offset brings to 0. Exposure is applied after
            // that, to linear light, and not to the code.
            float d = std::pow(10.0f, (x * 1023.0f - 685.0f) * 0.002f / 0.6f);
            d = (d - 0.010797751f) / 0.98920226f * e;
            c = srgb_encode(std::isnan(d) ? 0.0f : clamp01(d));
            break;
        }
    }
    if (std::isnan(c)) return 0;  // an exposure of 0 × infinity
    return to_byte(c);
}

std::shared_ptr<const DisplayTable> build_display_table(View view, float e) {
    auto table = std::make_shared<DisplayTable>();
    // One entry for each 16-bit pattern, NaN and infinities included, so a sample's raw bits index
    // the table with no test. Each thread writes only the entries of its own range.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, 65536, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k)
            (*table)[k] = view_to_display(static_cast<std::uint16_t>(k), view, e);
    });
    return table;
}

// The frame's own alpha is ignored: the display pixel is opaque.
std::array<std::uint8_t, 4> display_pixel_by_table(const DisplayTable& table, const std::uint16_t* pixel) {
    return {table[pixel[0]], table[pixel[1]], table[pixel[2]], 255};
}

// Shows one pixel through a Lut, with exposure applied before the look-up. Each side needs at
// least two entries, as n - 2 below is unsigned and would wrap.
std::array<std::uint8_t, 4> display_pixel_by_lut(const Lut& lut, float e, const std::uint16_t* pixel) {
    const std::uint64_t n = lut.size;
    std::array<std::uint64_t, 3> index{};
    std::array<float, 3> frac{};
    for (int c = 0; c < 3; ++c) {
        const float v = half_to_float(pixel[c]) * e;
        // The floor on the divisor keeps an empty domain from dividing by zero.
        float t = (v - lut.domain_min[c]) / std::max(lut.domain_max[c] - lut.domain_min[c], 0.000001f);
        // NaN, such as infinity at an exposure of 0, goes to the domain's start; std::clamp would
        // let it through to the integer conversion below.
        t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        t *= float(n - 1);
        // Stopping at n - 2 keeps the neighbour at index + 1 inside the table. With 33 entries, a
        // t of 1 becomes 32, so the index is 31 and the fraction 1, which lands exactly on the
        // last entry.
        index[c] = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(t)), n - 2);
        frac[c] = t - float(index[c]);
    }
    std::array<float, 3> out{};
    if (lut.is_3d) {
        const auto at = [&](std::uint64_t r, std::uint64_t g, std::uint64_t b) -> const std::array<float, 3>& {
            // Red varies fastest, then green, then blue: with a side of 33, entry (1, 2, 3) is 1 +
            // 66 + 3267 = 3334.
            return lut.entries[r + n * g + n * n * b];
        };
        // Trilinear: four blends along red, two along green, one along blue. In the names the
        // first digit is the step in green and the second the step in blue.
        for (int c = 0; c < 3; ++c) {
            const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
            const std::uint64_t r = index[0], g = index[1], b = index[2];
            const float c00 = lerp(at(r, g, b)[c], at(r + 1, g, b)[c], frac[0]);
            const float c10 = lerp(at(r, g + 1, b)[c], at(r + 1, g + 1, b)[c], frac[0]);
            const float c01 = lerp(at(r, g, b + 1)[c], at(r + 1, g, b + 1)[c], frac[0]);
            const float c11 = lerp(at(r, g + 1, b + 1)[c], at(r + 1, g + 1, b + 1)[c], frac[0]);
            out[c] = lerp(lerp(c00, c10, frac[1]), lerp(c01, c11, frac[1]), frac[2]);
        }
    } else {
        // Without a cube each channel is looked up alone, in its own column and at its own index.
        for (int c = 0; c < 3; ++c)
            out[c] = (1 - frac[c]) * lut.entries[index[c]][c] + frac[c] * lut.entries[index[c] + 1][c];
    }
    std::array<std::uint8_t, 4> px{0, 0, 0, 255};
    // NaN has to be caught before clamp01, which would turn it into 1 and show it as full
    // brightness.
    for (int c = 0; c < 3; ++c) px[c] = std::isnan(out[c]) ? 0 : to_byte(clamp01(out[c]));
    return px;
}

std::array<std::uint16_t, 4> frame_pixel_halves(const Frame& frame, std::size_t pixel) {
    if (frame.form == FrameForm::Halves) {
        const std::uint16_t* p = frame.pixels.data() + 4 * pixel;
        return {p[0], p[1], p[2], p[3]};
    }
    // Red starts at bit `top`, green 10 bits below and blue 20 below, so `top` must be at least
    // 20: with 22 they start at bits 22, 12 and 2. A word holds no alpha, so 1 is given.
    const auto& halves = ten_bit_halves();
    const std::uint32_t word = word_of(frame, pixel);
    const unsigned top = frame.word_top;
    return {halves[(word >> top) & 0x3FFu], halves[(word >> (top - 10)) & 0x3FFu],
            halves[(word >> (top - 20)) & 0x3FFu], float_to_half(1.0f)};
}

// Reads each pixel through frame_pixel_halves, so the result is binary16 RGBA whichever form the
// frame is kept in.
std::vector<std::uint16_t> frame_halves(const Frame& frame) {
    const std::size_t count = std::size_t(frame.width) * frame.height;
    std::vector<std::uint16_t> out(count * 4);
    for (std::size_t p = 0; p < count; ++p) {
        const auto px = frame_pixel_halves(frame, p);
        std::memcpy(out.data() + 4 * p, px.data(), sizeof px);
    }
    return out;
}

namespace {
// `per_pixel` turns a pixel's binary16 RGBA into its display bytes; a
// frame held as words hands it each pixel made binary16 on the way.
template <class F>
void convert_frame(const Frame& frame, std::vector<std::uint8_t>& out, F&& per_pixel) {
    const std::size_t count = std::size_t(frame.width) * frame.height;
    out.resize(count * 4);  // a buffer of the same size is written over as it is
    // `per_pixel` is called from several threads at once and so must not change anything they
    // share. The output was resized beforehand, so the pointers into it hold throughout, and each
    // range writes only its own pixels.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
        std::uint8_t* o = out.data() + 4 * r.begin();
        if (frame.form == FrameForm::Words) {
            for (std::size_t p = r.begin(); p < r.end(); ++p, o += 4) {
                const auto halves = frame_pixel_halves(frame, p);
                const auto px = per_pixel(halves.data());
                std::memcpy(o, px.data(), 4);
            }
            return;
        }
        const std::uint16_t* in = frame.pixels.data() + 4 * r.begin();
        for (std::size_t p = r.begin(); p < r.end(); ++p, o += 4, in += 4) {
            const auto px = per_pixel(in);
            std::memcpy(o, px.data(), 4);
        }
    });
}
}  // namespace

void display_frame_by_table(const Frame& frame, const DisplayTable& table, std::vector<std::uint8_t>& out) {
    if (frame.form == FrameForm::Words) {
        // The display value of each 10-bit code in its byte of an RGBA pixel
        // (red's with opaque alpha): one look-up a sample.
        std::array<std::array<std::uint32_t, 1024>, 3> shown;
        // Joins two look-ups, code to half and half to display byte, into one for each of the 1024
        // codes. The bytes shown are those convert_frame would give through
        // display_pixel_by_table, so a change to either path must be made in both.
        const auto& halves = ten_bit_halves();
        for (std::size_t v = 0; v < 1024; ++v) {
            const std::uint32_t d = table[halves[v]];
            shown[0][v] = d | 0xFF000000u;
            shown[1][v] = d << 8;
            shown[2][v] = d << 16;
        }
        const std::size_t count = std::size_t(frame.width) * frame.height;
        const unsigned top = frame.word_top;
        out.resize(count * 4);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8192),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              const auto* in =
                                  reinterpret_cast<const std::uint8_t*>(frame.pixels.data()) + 4 * r.begin();
                              std::uint8_t* o = out.data() + 4 * r.begin();
                              for (std::size_t p = r.begin(); p < r.end(); ++p, in += 4, o += 4) {
                                  std::uint32_t word;
                                  std::memcpy(&word, in, 4);
                                  // The three entries fill separate bytes, so OR puts the pixel
                                  // together: display values 0x10, 0x20 and 0x30 make 0xFF302010,
                                  // which a little-endian machine stores as 10 20 30 FF.
                                  const std::uint32_t px = shown[0][(word >> top) & 0x3FFu] |
                                                           shown[1][(word >> (top - 10)) & 0x3FFu] |
                                                           shown[2][(word >> (top - 20)) & 0x3FFu];
                                  std::memcpy(o, &px, 4);  // red, green, blue, alpha in memory order
                              }
                          });
        return;
    }
    convert_frame(frame, out, [&](const std::uint16_t* p) { return display_pixel_by_table(table, p); });
}

void display_frame_by_lut(const Frame& frame, const Lut& lut, float e, std::vector<std::uint8_t>& out) {
    // A cube's result depends on all three samples together, so the tables by single code used for
    // words above can't serve here, and every pixel is interpolated.
    convert_frame(frame, out, [&](const std::uint16_t* p) { return display_pixel_by_lut(lut, e, p); });
}

// Makes a new vector at each call; the form taking `out` lets a caller showing frame after frame
// reuse one allocation.
std::vector<std::uint8_t> display_frame_by_table(const Frame& frame, const DisplayTable& table) {
    std::vector<std::uint8_t> out;
    display_frame_by_table(frame, table, out);
    return out;
}

std::vector<std::uint8_t> display_frame_by_lut(const Frame& frame, const Lut& lut, float e) {
    std::vector<std::uint8_t> out;
    display_frame_by_lut(frame, lut, e, out);
    return out;
}

View auto_view(FrameEncoding encoding) {
    switch (encoding) {
        case FrameEncoding::Linear: return View::Srgb;
        case FrameEncoding::Display: return View::Raw;
        case FrameEncoding::Log: return View::Log;
    }
    // Reached only by a value outside the enumeration; it is then shown as stored.
    return View::Raw;
}

}  // namespace quill
