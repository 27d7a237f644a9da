/*
 * Sorts a file name into a preview kind by word lists, and turns the start of a file into UTF-8
 * text or a reason why there is none. The two halves share no state: the first never opens the
 * file, so a name that counts as text may still prove not to be. Reading goes through a descriptor
 * already known to be a regular file, then picks an encoding in a fixed order: byte-order mark, no
 * zero bytes, then the pattern of zeros. Whatever was decoded passes one last check for U+0000.
 */
#include "media/preview_kind.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/utf8.hpp"
#include "media/words.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

// Words in these lists must be lower case, since `listed` compares exactly and its callers lower
// the name first.
constexpr std::array<std::string_view, 16> kImage{"png", "jpg", "jpe", "gif", "tif", "bmp", "tga", "ico",
                                                  "qoi", "pbm", "pgm", "ppm", "pnm", "jpeg", "webp", "tiff"};
constexpr std::array<std::string_view, 2> kHdr{"exr", "hdr"};
constexpr std::array<std::string_view, 4> kText1{"c", "h", "m", "r"};
constexpr std::array<std::string_view, 19> kText2{"md", "rs", "py", "js", "ts", "cc", "cs", "kt", "go", "rb",
                                                  "mm", "sh", "nk", "jl", "ex", "hs", "ml", "pl", "pm"};
constexpr std::array<std::string_view, 41> kText3{
    "txt", "rst", "log", "csv", "tsv", "xml", "yml", "ini", "cfg", "mjs", "tsx", "jsx", "cpp", "hpp",
    "php", "zsh", "ps1", "bat", "cmd", "lua", "sql", "htm", "css", "vue", "osl", "vex", "mel", "obj",
    "mtl", "env", "srt", "vtt", "tex", "bib", "zig", "nim", "exs", "erl", "clj", "tcl", "svg"};
constexpr std::array<std::string_view, 18> kText4{"json", "yaml", "toml", "conf", "java", "bash",
                                                  "fish", "psm1", "html", "scss", "less", "glsl",
                                                  "hlsl", "wgsl", "usda", "dart", "diff", "lock"};
constexpr std::array<std::string_view, 5> kText5{"jsonl", "swift", "cmake", "scala", "patch"};
constexpr std::array<std::string_view, 7> kTextLong{"svelte",   "gradle",    "markdown",  "makefile",
                                                    "gitignore", "dockerfile", "properties"};
constexpr std::array<std::string_view, 6> kTextNames{"readme", "license", "authors", "makefile", "changelog",
                                                     "dockerfile"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view w : list)
        if (w == word) return true;
    return false;
}

// The length picks the one list to search, so a new extension must go into the list of its own
// length or it is never found.
bool text_extension(std::string_view ext) {
    switch (ext.size()) {
        case 1: return listed(kText1, ext);
        case 2: return listed(kText2, ext);
        case 3: return listed(kText3, ext);
        case 4: return listed(kText4, ext);
        case 5: return listed(kText5, ext);
        default: return listed(kTextLong, ext);
    }
}

PreviewKind by_media_kind(std::string_view name) {
    auto m = media_kind(name);
    if (!m) return PreviewKind::Other;
    switch (*m) {
        case MediaKind::Video: return PreviewKind::Video;
        case MediaKind::Audio: return PreviewKind::Sound;
        case MediaKind::Pdf: return PreviewKind::Pdf;
    }
    return PreviewKind::Other;
}

// Both limits are even, so neither splits a 16-bit unit.
constexpr std::size_t kTextLimit = 262'144;
constexpr std::size_t kZeroScan = 8192;

}  // namespace

PreviewKind preview_kind(std::string_view name) {
    const std::string_view raw = extension(name);
    if (raw.empty()) {
        if (listed(kTextNames, lower(name))) return PreviewKind::Text;
        return by_media_kind(name);
    }
    // The longest listed extensions, such as "properties", have 10 letters; a longer entry would
    // need this bound raised.
    if (raw.size() <= 10) {
        const std::string ext = lower(raw);
        if (listed(kImage, ext)) return PreviewKind::Image;
        if (listed(kHdr, ext)) return PreviewKind::HdrImage;
        // These lists win over `media_kind`, which is asked last: "ts" is Text here whatever that
        // would say.
        if (text_extension(ext)) return PreviewKind::Text;
    }
    return by_media_kind(name);
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n) {
                const char16_t low = unit(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // U+1F600.
                    append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // The unit after a lone high surrogate is not consumed: D800 0041 gives U+FFFD and
            // then "A".
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

int open_regular_file(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type can
    // be checked. O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -errno;
    struct stat st {};
    // Asking the descriptor rather than the path means the file checked is the file read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved first because `close` may overwrite errno.
        const int err = errno;
        ::close(fd);
        return -err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EINVAL;
    }
    // Reads of a regular file never block on O_NONBLOCK; clear it anyway so
    // the descriptor behaves like any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

TextReading read_text_preview(const std::string& path) {
    const int fd = open_regular_file(path);
    // Must precede the general test, as -EINVAL is negative too.
    if (fd == -EINVAL) return MessagePreview{"This item isn't a regular file, so it has no preview."};
    if (fd < 0) return MessagePreview{media_open_error_text(-fd)};
    // The extra byte tells a file of exactly 262144 bytes, which is complete, from a longer one,
    // which is truncated.
    std::string bytes(kTextLimit + 1, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
    // ends.
    while (got < bytes.size()) {
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return MessagePreview{media_open_error_text(err)};
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    const bool truncated = got > kTextLimit;
    bytes.resize(std::min(got, kTextLimit));

    std::string text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Marks are tested before zeros are looked for, because plain English in UTF-16 is half zero
    // bytes.
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        text = decode_utf16(std::string_view(bytes).substr(2), true);
    } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        text = decode_utf16(std::string_view(bytes).substr(2), false);
    } else if (std::string_view(bytes).substr(0, kZeroScan).find('\0') == std::string_view::npos) {
        std::string_view body = bytes;
        if (body.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) body.remove_prefix(3);
        text = utf8_lossy(body);
    } else {
        if (bytes.size() < 4) return NotTextPreview{};
        const std::size_t n = std::min(bytes.size(), kZeroScan) / 2;
        std::size_t even = 0, odd = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[2 * i] == '\0') ++even;
            if (bytes[2 * i + 1] == '\0') ++odd;
        }
        // ASCII in UTF-16 has a zero high byte, which is the odd one in little-endian order. "Hi!"
        // and a newline give n = 4, odd = 4, even = 0: 40 >= 36 and 0 < 4, so little-endian.
        if (odd * 10 >= n * 9 && even * 10 < n) text = decode_utf16(bytes, true);
        else if (even * 10 >= n * 9 && odd * 10 < n) text = decode_utf16(bytes, false);
        else return NotTextPreview{};
    }
    // U+0000 among the first 4096 characters: not text.
    std::size_t pos = 0;
    // This can reach past the bytes scanned above: 4096 characters of three bytes each span 12288.
    for (int count = 0; count < 4096 && pos < text.size(); ++count)
        if (decode_utf8(text, pos) == 0) return NotTextPreview{};
    return TextPreview{std::move(text), truncated};
}

}  // namespace quill
