/*
 * Splits one-per-line, comma-separated and command texts into entries, writes arguments back as
 * text, and compares paths and scan settings. The functions keep no state and work on their
 * arguments alone; add_line_once is the one that changes an argument. split_arguments and
 * join_args belong together: a change to what separates or quotes an argument has to be made in
 * both.
 */
#include "app/shell/small_helpers.hpp"

#include "base/utf8.hpp"
#include "settings/settings.hpp"

namespace quill {

bool add_line_once(std::string& list, std::string_view line) {
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        std::string_view entry = std::string_view(list).substr(start, end == std::string::npos ? end : end - start);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (trim_unicode(entry) == line) return true;
        // Without this stop the next start would be npos + 1, which wraps to 0 and searches the
        // list from the top forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Adding "b" to "a" or to "a\n" gives "a\nb" either way, with no line feed at the end.
    if (!list.empty() && list.back() != '\n') list += '\n';
    list += line;
    return true;
}

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> kept;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = trim_unicode(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
        // Dropping "#" can bare more white space, hence the second trim. In "Red, # red ," the
        // middle piece ends as "red", which repeats "Red", and the last piece is empty, so only
        // "Red" is kept.
        piece = trim_unicode(piece);
        bool repeat = piece.empty();
        for (const auto& k : kept)
            if (!repeat && ascii_iequal(k, piece)) repeat = true;
        if (!repeat) kept.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return kept;
}

std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8(text, pos);
        // A quote may open in the middle of an argument: a"b c"d is the single argument ab cd. One
        // left open runs to the end of the text.
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (!quoted && is_unicode_space(c)) {
            if (in_arg) args.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else {
            current.append(text.substr(start, pos - start));
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(std::move(current));
    return args;
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) out += ' ';
        bool spaced = a.empty();
        for (std::size_t pos = 0; pos < a.size() && !spaced;) spaced = is_unicode_space(decode_utf8(a, pos));
        out += spaced ? "\"" + a + "\"" : a;
    }
    return out;
}

bool same_path_text(std::string_view a, std::string_view b) {
    auto trimmed = [](std::string_view p) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        return utf8_lossy(p);
    };
    return trimmed(a) == trimmed(b);
}

// Filled by position, so the order here must follow the members of ScanFilterKey.
ScanFilterKey scan_filter_settings(const Settings& s) {
    return ScanFilterKey{s.exclude_folders, s.exclude_files, s.include_files, s.min_file_size,
                         s.max_age_days,    s.one_file_system, s.skip_hidden};
}

std::vector<Drive> local_drives(const std::vector<Drive>& drives) {
    std::vector<Drive> local;
    for (const Drive& d : drives)
        if (!d.is_remote) local.push_back(d);
    return local;
}

}  // namespace quill
