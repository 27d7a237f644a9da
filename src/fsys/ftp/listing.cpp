/*
 * Turns the text an FTP server sends about its items into FtpRecord values, and those into
 * RemoteMeta. A machine line has its own parser; a LIST line goes to the Unix parser and, when
 * that refuses it, to the DOS one. The parsers share strict digit-only number helpers and answer
 * nullopt for a line they can't take, and no state is kept between lines. Dates and times become
 * seconds through utc_seconds, so a listing's times, which name no zone, are read as UTC.
 */
#include "fsys/ftp/listing.hpp"

#include "base/civil.hpp"
#include "base/text.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace quill {

namespace {

// An empty text counts as no number, so parse_ftp_time refuses "20240101120000." with nothing
// after its dot.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

template <class T>
std::optional<T> number(std::string_view s) {
    // from_chars alone would take "-5" for a signed type. With signs barred here a result is never
    // negative, and callers test hours and minutes only against an upper bound.
    if (!all_digits(s)) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value too large for T gives none instead of wrapping: "4294967296" is no 32-bit number.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The permission flags of "rwxr-xr-x" (s and t count as execute).
std::optional<std::uint32_t> mode_from_letters(std::string_view nine) {
    if (nine.size() != 9) return std::nullopt;
    std::uint32_t mode = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const char c = nine[i];
        // The first letter is the highest flag: i = 0 gives 256 and i = 8 gives 1. "rwxr-xr-x"
        // adds up to 448 + 40 + 5 = 493, which is octal 755.
        const std::uint32_t bit = 1u << (8 - i);
        switch (i % 3) {
            case 0:
                if (c == 'r') mode |= bit;
                else if (c != '-') return std::nullopt;
                break;
            case 1:
                if (c == 'w') mode |= bit;
                else if (c != '-') return std::nullopt;
                break;
            default:
                // Capital S and T mark a special flag without execute, so they are accepted but
                // set nothing. The special flags themselves aren't kept.
                if (c == 'x' || c == 's' || c == 't') mode |= bit;
                else if (c != '-' && c != 'S' && c != 'T') return std::nullopt;
                break;
        }
    }
    return mode;
}

// Serves both as the test for a month word and as its value, 1 to 12; case doesn't matter, so
// "Dec" and "DEC" both give 12.
std::optional<unsigned> month_number(std::string_view word) {
    static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3) return std::nullopt;
    for (unsigned i = 0; i < 12; ++i)
        if (ascii_iequal(word, names[i])) return i + 1;
    return std::nullopt;
}

// The text is a view into the line it was cut from, so a token must not outlive that line.
struct Token {
    std::string_view text;
    std::size_t end;  // index just past it in the line
};

// Fewer tokens than asked for means the line ran out of words; callers check the size before they
// index.
std::vector<Token> leading_tokens(std::string_view line, std::size_t count) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (tokens.size() < count) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks at the end of the line would otherwise add an empty token.
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

}  // namespace

// The arguments aren't checked here. A second of 60 simply carries over: 23:59:60 adds 86400
// seconds and equals the next midnight.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

std::optional<std::int64_t> parse_ftp_time(std::string_view text) {
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        // The fraction must be digits but is then dropped: "20240101120000.75" gives the same
        // second as without it.
        if (!all_digits(text.substr(dot + 1))) return std::nullopt;
        text = text.substr(0, dot);
    }
    if (text.size() != 14 || !all_digits(text)) return std::nullopt;
    // The dereference needs no test: the text is 14 digits by now, and at most four of them are
    // read at a time.
    const auto part = [&](std::size_t at, std::size_t n) { return *number<int>(text.substr(at, n)); };
    const int year = part(0, 4), month = part(4, 2), day = part(6, 2);
    const int hour = part(8, 2), minute = part(10, 2), second = part(12, 2);
    // Second 60 is let through for leap seconds. The day is held to 31 whatever the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return utc_seconds(year, month, day, hour, minute, second);
}

std::optional<std::string> format_ftp_time(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need moving to the day before: -1 gives
    // day 0 and rest -1, then day -1 and rest 86399, which is 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate c = civil_from_days(days);
    // A year outside four digits would break the fixed width of 14 that parse_ftp_time reads back.
    if (c.year < 0 || c.year > 9999) return std::nullopt;
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", c.year, c.month, c.day, rest / 3600, rest % 3600 / 60,
                       rest % 60);
}

std::optional<FtpRecord> parse_machine_line(std::string_view line) {
    // The first space ends the facts, so later spaces, even one right after it, belong to the
    // name.
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    FtpRecord r;
    r.name = std::string(line.substr(space + 1));
    bool has_mode = false;
    std::string_view facts = line.substr(0, space);
    while (!facts.empty()) {
        const auto semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        // The last fact may lack its semicolon. Without this test npos + 1 would wrap to 0 and the
        // loop would read the same fact for ever.
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        if (fact.empty()) continue;
        const auto eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        // Only the key is lowered here; the value keeps its case because a link's target is cut
        // from it.
        const std::string key = lower(fact.substr(0, eq));
        const std::string_view value = fact.substr(eq + 1);
        if (key == "type") {
            const std::string v = lower(value);
            if (v == "dir") {
                r.type = FtpRecord::Type::Folder;
            } else if (v == "cdir" || v == "pdir") {
                r.type = FtpRecord::Type::Folder;
                r.names_the_folder = true;
            } else if (v == "file") {
                r.type = FtpRecord::Type::File;
            } else if (v == "link") {
                r.type = FtpRecord::Type::Link;
            } else if (v.starts_with("os.unix=slink") || v == "os.unix=symlink") {
                // The Unix extension names the target after "slink:".
                r.type = FtpRecord::Type::Link;
                if (const auto colon = value.find(':'); colon != std::string_view::npos)
                    r.target = std::string(value.substr(colon + 1));
            } else if (v.starts_with("os.unix=")) {
                // A FIFO, socket or device ("OS.unix=fifo", "OS.unix=chr-1/3").
                r.type = FtpRecord::Type::Special;
            } else {
                // An unknown type refuses the whole line, while unknown keys are passed over.
                return std::nullopt;
            }
        } else if (key == "size") {
            // An unreadable size or time leaves the record's default of 0 and doesn't refuse the
            // line.
            if (auto n = number<std::uint64_t>(value)) r.size = *n;
        } else if (key == "modify") {
            if (auto t = parse_ftp_time(value)) r.modified = *t;
        } else if (key == "unix.uid" || key == "unix.owner") {
            // Servers may give a name here; "root" isn't digits, so it leaves the id empty.
            r.uid = number<std::uint32_t>(value);
        } else if (key == "unix.gid" || key == "unix.group") {
            r.gid = number<std::uint32_t>(value);
        } else if (key == "unix.mode") {
            if ((value.size() != 3 && value.size() != 4) || value.find_first_not_of("01234567") != std::string_view::npos)
                return std::nullopt;
            // Of four digits the first, which holds the special flags, is dropped: "0755" becomes
            // 7 * 64 + 5 * 8 + 5 = 493.
            const std::string_view low = value.substr(value.size() - 3);
            r.mode = static_cast<std::uint32_t>((low[0] - '0') * 64 + (low[1] - '0') * 8 + (low[2] - '0'));
            has_mode = true;
        }
    }
    // A separate flag is needed because "000" is a mode the server can really give, and it must
    // not turn into 0777.
    if (!has_mode) r.mode = 0777;
    return r;
}

std::optional<FtpRecord> parse_unix_line(std::string_view line, std::time_t now) {
    const std::vector<Token> t = leading_tokens(line, 9);
    // Eight words are the least for a line without a group: flags, links, owner, size, month, day,
    // time and name. The first word needs a type letter and nine flags; anything after those ten
    // characters is ignored.
    if (t.size() < 8 || t[0].text.size() < 10) return std::nullopt;
    FtpRecord r;
    switch (t[0].text[0]) {
        case '-': r.type = FtpRecord::Type::File; break;
        case 'd': r.type = FtpRecord::Type::Folder; break;
        case 'l': r.type = FtpRecord::Type::Link; break;
        case 'p':
        case 's':
        case 'c':
        case 'b': r.type = FtpRecord::Type::Special; break;
        default: return std::nullopt;
    }
    const auto mode = mode_from_letters(t[0].text.substr(1, 9));
    if (!mode) return std::nullopt;
    r.mode = *mode;
    // The month follows the size; the group is missing on some servers.
    std::size_t month_at = 0;
    // The number before the month keeps a group called "mar" from passing for one: in "1 bob mar
    // 12 Dec 27 09:00 a" the word before "mar" is "bob", so the search goes on to "Dec" after
    // "12". The bound on i + 2 makes sure the day and time words exist.
    for (std::size_t i = 3; i <= 5 && i + 2 < t.size(); ++i) {
        if (month_number(t[i].text) && all_digits(t[i - 1].text)) {
            month_at = i;
            break;
        }
    }
    if (month_at == 0 || month_at + 2 >= t.size()) return std::nullopt;
    // Just one separator is skipped, so further leading blanks stay part of the name.
    const std::size_t name_start = t[month_at + 2].end + 1;
    // A line ending right after the time puts the start one past its end, where substr would
    // throw.
    if (name_start > line.size()) return std::nullopt;
    const auto size = number<std::uint64_t>(t[month_at - 1].text);
    const auto day = number<int>(t[month_at + 1].text);
    if (!size || !day || *day < 1 || *day > 31) return std::nullopt;
    r.size = *size;
    // The month's place tells which columns exist: at 3 the word before it is the size and there
    // is no owner, at 4 there is an owner only, at 5 a group too.
    if (month_at >= 4) {
        r.uid = number<std::uint32_t>(t[2].text);
        if (month_at == 5) r.gid = number<std::uint32_t>(t[3].text);
    }
    const int month = static_cast<int>(*month_number(t[month_at].text));
    const std::string_view when = t[month_at + 2].text;
    if (const auto colon = when.find(':'); colon != std::string_view::npos) {
        const auto hour = number<int>(when.substr(0, colon));
        const auto minute = number<int>(when.substr(colon + 1));
        if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
        // No year: this year, or the last one when that would lie more than
        // a day ahead.
        std::tm today{};
        gmtime_r(&now, &today);
        int year = today.tm_year + 1900;
        std::int64_t at = utc_seconds(year, month, *day, *hour, *minute, 0);
        // On 1 January 2025 "Dec 27 09:00" would first land in December 2025, far ahead, so it
        // becomes 2024. The day of slack keeps lines from a server in a zone ahead of UTC in this
        // year.
        if (at > static_cast<std::int64_t>(now) + 86400) at = utc_seconds(--year, month, *day, *hour, *minute, 0);
        r.modified = at;
    } else {
        const auto year = number<int>(when);
        if (!year || when.size() != 4) return std::nullopt;
        r.modified = utc_seconds(*year, month, *day, 0, 0, 0);
    }
    std::string_view name = line.substr(name_start);
    if (name.empty()) return std::nullopt;
    // Only links are split at the arrow, so a plain file called "a -> b" keeps its whole name.
    if (r.type == FtpRecord::Type::Link) {
        if (const auto arrow = name.find(" -> "); arrow != std::string_view::npos) {
            r.target = std::string(name.substr(arrow + 4));
            name = name.substr(0, arrow);
        }
    }
    r.name = std::string(name);
    return r;
}

std::optional<FtpRecord> parse_dos_line(std::string_view line) {
    const std::vector<Token> t = leading_tokens(line, 3);
    if (t.size() < 3) return std::nullopt;
    // The date: MM-DD-YY or MM-DD-YYYY.
    const std::string_view date = t[0].text;
    // The length is settled first because the next line reads positions 2 and 5.
    if (date.size() != 8 && date.size() != 10) return std::nullopt;
    if (date[2] != '-' || date[5] != '-') return std::nullopt;
    const auto month = number<int>(date.substr(0, 2));
    const auto day = number<int>(date.substr(3, 2));
    auto year = number<int>(date.substr(6));
    if (!month || !day || !year || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    // Two-digit years turn at 70: "69" is 2069 and "70" is 1970.
    if (date.size() == 8) *year += *year < 70 ? 2000 : 1900;
    // The time: HH:MMAM or HH:MMPM.
    const std::string_view time = t[1].text;
    if (time.size() != 7 || time[2] != ':') return std::nullopt;
    auto hour = number<int>(time.substr(0, 2));
    const auto minute = number<int>(time.substr(3, 2));
    const std::string half = lower(time.substr(5));
    if (!hour || !minute || *hour < 1 || *hour > 12 || *minute > 59 || (half != "am" && half != "pm"))
        return std::nullopt;
    // Twelve counts as zero before the half day is added: 12AM is hour 0, 12PM is 12 and 01PM is
    // 13.
    if (*hour == 12) *hour = 0;
    if (half == "pm") *hour += 12;
    FtpRecord r;
    // These lines tell no permissions; ftp_meta takes a mode of 0 as none known.
    r.mode = 0;
    const std::string_view what = t[2].text;
    if (what == "<DIR>") {
        r.type = FtpRecord::Type::Folder;
    } else {
        std::string digits;
        for (char c : what)
            if (c != ',') digits += c;
        // With the commas gone "1,234" reads as 1234; a word of commas alone leaves nothing and is
        // refused.
        const auto size = number<std::uint64_t>(digits);
        if (!size) return std::nullopt;
        r.size = *size;
    }
    std::size_t i = t[2].end;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return std::nullopt;
    r.name = std::string(line.substr(i));
    r.modified = utc_seconds(*year, *month, *day, *hour, *minute, 0);
    return r;
}

std::optional<FtpRecord> parse_list_line(std::string_view line, std::time_t now) {
    // The order can't change a result: a Unix line starts with a type letter or "-", a DOS line
    // with a digit.
    if (auto r = parse_unix_line(line, now)) return r;
    return parse_dos_line(line);
}

RemoteMeta ftp_meta(const FtpRecord& record) {
    RemoteMeta m;
    if (record.mode != 0) m.permissions = record.mode;
    m.uid = record.uid;
    m.gid = record.gid;
    m.size = record.size;
    // Times before 1970 become 0, the same value as a record without a time.
    m.modified = record.modified < 0 ? 0 : record.modified;
    m.is_dir = record.type == FtpRecord::Type::Folder;
    m.is_link = record.type == FtpRecord::Type::Link;
    m.is_special = record.type == FtpRecord::Type::Special;
    return m;
}

// Not base/path's name: a record's name is the server's text, so one ending
// in "/" names no single item and "x://y" is no server root.
std::string_view last_component(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace quill
