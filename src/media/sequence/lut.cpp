/*
 * Reads .cube text into a Lut and hands it over from a thread of its own. start_lut_job makes a
 * channel and spawns load_lut_job, which reads the file, checks that it is UTF-8, parses it and
 * sends one result, either a shared read-only table or a sentence for the user. The parser takes
 * keywords and rows in whatever order they come and compares the row count with the declared size
 * only at the end.
 */
#include "media/sequence/lut.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "base/text.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "media/sequence/file_bytes.hpp"

namespace quill {
namespace {

std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A whole token as a 32-bit float: decimal or exponent form with an
// optional sign, "inf", "infinity" and "nan" in any case; a value beyond
// the range becomes infinity or zero.
std::optional<float> number_of(std::string_view token) {
    std::string_view body = token;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // A sign is taken off above because from_chars refuses a leading plus; a second one must be
    // refused here, or "--1" would be read as -1 and negated to 1.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    // from_chars leaves the value untouched when it is out of range, so strtof decides between
    // infinity and a tiny value or zero. It needs a terminated string, which a view into the line
    // isn't: hence the copy.
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(body);
        value = std::strtof(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> whole_number_of(std::string_view token) {
    return parse_decimal_with_plus(token);
}

}  // namespace

std::expected<std::array<float, 3>, std::string> parse_three_numbers(std::span<const std::string_view> tokens,
                                                                     std::size_t lines_before) {
    std::array<float, 3> out{};
    bool ok = tokens.size() == 3;
    for (std::size_t i = 0; ok && i < 3; ++i) {
        auto v = number_of(tokens[i]);
        if (!v) ok = false;
        else out[i] = *v;
    }
    if (!ok) return std::unexpected(fmt::format("Line {} isn't three numbers.", lines_before + 1));
    return out;
}

std::expected<Lut, std::string> parse_cube_lut(std::string_view text) {
    Lut lut;
    bool size_seen = false;
    std::size_t line_index = 0;
    std::size_t pos = 0;
    // The `<=`, with `pos` set past the end, lets a last line without a feed be read once: for the
    // 3 bytes of "a", a feed and "b", pos goes 0, 2, 4 and the loop ends.
    while (pos <= text.size()) {
        const std::size_t feed = text.find('\n', pos);
        std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t lines_before = line_index++;
        const bool last = feed == std::string_view::npos;
        pos = last ? text.size() + 1 : feed + 1;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto tokens = tokens_of(line);
        const std::string_view key = tokens.front();
        const std::span<const std::string_view> rest(tokens.data() + 1, tokens.size() - 1);
        if (key == "TITLE") {
            std::string_view title = trim(line.substr(5));
            while (!title.empty() && title.front() == '"') title.remove_prefix(1);
            while (!title.empty() && title.back() == '"') title.remove_suffix(1);
            lut.title = std::string(title);
        } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
            auto triple = parse_three_numbers(rest, lines_before);
            if (!triple) return std::unexpected(triple.error());
            (key == "DOMAIN_MIN" ? lut.domain_min : lut.domain_max) = *triple;
        } else if (key == "LUT_3D_SIZE" || key == "LUT_1D_SIZE") {
            lut.is_3d = key == "LUT_3D_SIZE";
            const auto n = rest.empty() ? std::nullopt : whole_number_of(rest.front());
            const std::uint64_t max = lut.is_3d ? 256 : 65536;
            if (!n || *n < 2 || *n > max) return std::unexpected(std::string("The LUT size isn't one Quillaton can use."));
            lut.size = *n;
            size_seen = true;
        } else if (key == "LUT_1D_INPUT_RANGE" || key == "LUT_3D_INPUT_RANGE") {
            std::vector<float> numbers;
            for (std::string_view t : rest)
                if (auto v = number_of(t)) numbers.push_back(*v);
            // One pair serves all three channels: "0 4" gives a minimum of 0, 0, 0 and a maximum
            // of 4, 4, 4. With another count of numbers the domain stays as it was.
            if (numbers.size() == 2) {
                lut.domain_min = {numbers[0], numbers[0], numbers[0]};
                lut.domain_max = {numbers[1], numbers[1], numbers[1]};
            }
        } else if (number_of(key)) {
            // A line starting with a number is a table row; a line with an unknown keyword falls
            // through every case and is skipped.
            auto triple = parse_three_numbers(tokens, lines_before);
            if (!triple) return std::unexpected(triple.error());
            lut.entries.push_back(*triple);
        }
    }
    // Size 33 needs 35,937 rows in 3-D and 33 in 1-D; the limit of 256 points an axis keeps the
    // product far within 64 bits.
    const std::uint64_t expected = !size_seen ? 0 : lut.is_3d ? lut.size * lut.size * lut.size : lut.size;
    if (!size_seen || lut.entries.size() != expected)
        return std::unexpected(
            fmt::format("This isn't a complete .cube LUT ({} of {} entries).", lut.entries.size(), expected));
    return lut;
}

void load_lut_job(const std::string& path, const Sender<LutResult>& sender) {
    auto bytes = read_regular_file(path, UINT64_MAX);
    if (!bytes) {
        sender.send(std::unexpected(fmt::format("Couldn't read the LUT: {}", bytes.error().text)));
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) {
        sender.send(std::unexpected(std::string("Couldn't read the LUT: the file isn't UTF-8 text")));
        return;
    }
    auto lut = parse_cube_lut(text);
    if (!lut) {
        sender.send(std::unexpected(lut.error()));
        return;
    }
    // Done after parsing, so a title in the file wins; "warm.cube" without one is called "warm".
    if (lut->title.empty()) lut->title = utf8_lossy(std::filesystem::path(path).stem().string());
    sender.send(std::make_shared<const Lut>(std::move(*lut)));
}

Receiver<LutResult> start_lut_job(const std::string& path) {
    auto [sender, receiver] = make_channel<LutResult>();
    // The path is copied into the thread, which may outlive the caller's string.
    spawn_detached("", [path, sender = std::move(sender)] { load_lut_job(path, sender); });
    return std::move(receiver);
}

}  // namespace quill
