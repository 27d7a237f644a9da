#include "app/shell/format.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>

#include "base/civil.hpp"
#include "base/path.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {

std::string format_size_delta(std::int64_t delta) {
    std::uint64_t magnitude = delta < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(delta)
                                        : static_cast<std::uint64_t>(delta);
    return (delta < 0 ? "\u2212" : "+") + format_size(magnitude);
}

namespace {

// Year of a day count since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t civil_year(std::int64_t days) { return civil_from_days(days).year; }

}  // namespace

std::string format_local_time(std::int64_t unix_seconds) {
    std::int64_t days = unix_seconds / 86400;
    if (unix_seconds % 86400 < 0) --days;
    const std::int64_t year = civil_year(days);
    if (year < -262143 || year > 262142) return {};
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    const long long y = static_cast<long long>(local.tm_year) + 1900;
    // Years of four digits as they are; others carry a sign.
    std::string year_text = (y >= 0 && y <= 9999) ? fmt::format("{:04}", y) : fmt::format("{:+05}", y);
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}", year_text, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min);
}

std::string duration_text(std::uint64_t seconds) {
    if (seconds < 60) return fmt::format("{} s", seconds);
    if (seconds < 3600) return fmt::format("{} min {:02} s", seconds / 60, seconds % 60);
    return fmt::format("{} h {:02} min", seconds / 3600, (seconds / 60) % 60);
}

std::string path_lossy_string(std::string_view path) { return utf8_lossy(path); }

std::string file_name_text(std::string_view path) {
    // The last component that is a name; "." components do not count, as in
    // "docs/." naming "docs" (where base/path's name would give ".").
    std::string_view last;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") last = part;
        pos = end + 1;
    }
    if (last.empty() || last == "..") return utf8_lossy(path);
    return utf8_lossy(last.substr(0, stem_length(last)));
}

std::string server_folder_label(std::string_view host, std::string_view path) {
    std::string_view name = quill::name(path);
    if (name.empty()) name = "/";
    return fmt::format("{} on {}", name, host);
}

std::string server_folder_label(const ServerPath& server, std::string_view path) {
    return server_folder_label(server.host, path);
}

std::string escape_control_chars(std::string_view name) {
    auto is_control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    bool plain = is_valid_utf8(name);
    for (std::size_t pos = 0; plain && pos < name.size();) plain = !is_control(decode_utf8(name, pos));
    if (plain) return std::string(name);
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t c = decode_utf8(name, pos);
        // Each control shows as its picture, which no one types into a name:
        // a line break as "\u240A", never as the "\\n" a name may hold.
        if (c < 0x20) append_utf8(out, 0x2400 + c);
        else if (c == 0x7F) append_utf8(out, 0x2421);
        else if (is_control(c)) append_utf8(out, 0x2426);
        else append_utf8(out, c);
    }
    return out;
}

}  // namespace quill
