#include "fsys/dav/multistatus.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "base/civil.hpp"
#include "base/text.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {

namespace {

constexpr std::string_view kDav = "DAV:";

std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's name is in: the nearest declaration of its
// prefix (or of the default namespace) on it or its ancestors.
std::string_view namespace_of(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const auto colon = name.find(':');
    const std::string attr =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
        if (const pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return {};
}

bool is_dav(const pugi::xml_node& n, std::string_view local) {
    return n.type() == pugi::node_element && local_name(n.name()) == local && namespace_of(n) == kDav;
}

pugi::xml_node first_dav_child(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (is_dav(c, local)) return c;
    return {};
}

// The next node in document order below `top`, without recursion (a
// hostile answer may nest deeply).
pugi::xml_node next_in(const pugi::xml_node& n, const pugi::xml_node& top) {
    if (pugi::xml_node c = n.first_child()) return c;
    for (pugi::xml_node at = n; at && at != top; at = at.parent())
        if (pugi::xml_node s = at.next_sibling()) return s;
    return {};
}

void read_propstat(const pugi::xml_node& propstat, RemoteMeta& meta) {
    for (pugi::xml_node n = propstat.first_child(); n; n = next_in(n, propstat)) {
        if (n.type() != pugi::node_element) continue;
        const std::string_view local = local_name(n.name());
        if (local != "collection" && local != "getcontentlength" && local != "getlastmodified") continue;
        if (namespace_of(n) != kDav) continue;
        if (local == "collection")
            meta.is_dir = true;
        else if (local == "getcontentlength")
            meta.size = parse_content_length(n.text().get()).value_or(0);
        else
            meta.modified = parse_http_date(n.text().get()).value_or(0);
    }
}

std::string_view trim_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string href_path(std::string_view href) {
    const auto scheme = href.find("://");
    if (scheme == std::string_view::npos) return std::string(href);
    const std::string_view rest = href.substr(scheme + 3);
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
}

RemoteResult<std::vector<DavItem>> parse_multistatus(std::string_view text) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default,
                                                          pugi::encoding_utf8);
    if (!parsed)
        return remote_fail(RemoteErrorKind::Other,
                           fmt::format("The server's answer couldn't be read: {} (at byte {})", parsed.description(),
                                       parsed.offset));
    std::vector<DavItem> items;
    for (pugi::xml_node n = doc.first_child(); n; n = next_in(n, doc)) {
        if (!is_dav(n, "response")) continue;
        const pugi::xml_node href = first_dav_child(n, "href");
        const std::string_view href_text = href ? href.text().get() : "";
        if (href_text.empty()) continue;
        DavItem item;
        for (pugi::xml_node p = n.first_child(); p; p = p.next_sibling()) {
            if (!is_dav(p, "propstat")) continue;
            const pugi::xml_node status = first_dav_child(p, "status");
            const std::string_view status_text = status ? status.text().get() : "";
            if (!status_text.empty() && status_text.find(" 200") == std::string_view::npos) continue;
            read_propstat(p, item.meta);
        }
        item.raw_path = href_path(trim(href_text, " \t\r\n"));
        item.path = percent_decode_text(item.raw_path);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<RemoteEntry> folder_entries(std::string_view folder, const std::vector<DavItem>& items) {
    const std::string folder_key(trim_slashes(folder));  // a server path: already decoded
    std::vector<RemoteEntry> entries;
    for (const DavItem& item : items) {
        // Split the encoded path, so that an escaped "/" stays inside its
        // segment, and decode the parts apart.
        const std::string_view raw = trim_slashes(item.raw_path);
        if (raw.empty()) continue;
        const auto slash = raw.rfind('/');
        const std::string_view raw_parent = slash == std::string_view::npos ? std::string_view{} : raw.substr(0, slash);
        const std::string_view raw_name = slash == std::string_view::npos ? raw : raw.substr(slash + 1);
        const std::string parent = percent_decode_text(trim_slashes(raw_parent));
        const std::string name = percent_decode_text(raw_name);
        if (parent.empty() && name.empty()) continue;
        if (percent_decode_text(raw) == folder_key) continue;  // the folder's own entry
        if (parent != folder_key) continue;                // not a member of this folder
        if (!usable_entry_name(name)) continue;
        entries.push_back(RemoteEntry{name, item.meta});
    }
    return entries;
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    text = trim(text, " \t\r\n");
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

class Words {
public:
    explicit Words(std::string_view s) : s_(s) {}
    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool done() {
        skip_blanks();
        return i_ == s_.size();
    }
    std::string_view letters() {
        skip_blanks();
        const std::size_t from = i_;
        while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
        return s_.substr(from, i_ - from);
    }
    // Between `min` and `max` digits.
    std::optional<int> number(std::size_t min, std::size_t max) {
        skip_blanks();
        std::size_t n = 0;
        int value = 0;
        while (i_ < s_.size() && n < max && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            value = value * 10 + (s_[i_] - '0');
            ++i_;
            ++n;
        }
        if (n < min || (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))) return std::nullopt;
        return value;
    }
    bool take(char c) {
        skip_blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    char peek() {
        skip_blanks();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    // Two digits right here, no blanks before them.
    std::optional<int> two_digits_here() {
        if (i_ + 2 > s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_])) ||
            !std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))
            return std::nullopt;
        const int v = (s_[i_] - '0') * 10 + (s_[i_ + 1] - '0');
        i_ += 2;
        return v;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Words w(trim(text, " \t\r\n"));
    if (std::isalpha(static_cast<unsigned char>(w.peek()))) {
        const std::string_view day = w.letters();
        bool known = false;
        for (std::string_view d : kDays) known = known || same_letters(day, d);
        if (!known || !w.take(',')) return std::nullopt;
    }
    const auto day = w.number(1, 2);
    const std::string_view month_name = w.letters();
    unsigned month = 0;
    for (unsigned m = 0; m < kMonths.size(); ++m)
        if (same_letters(month_name, kMonths[m])) month = m + 1;
    auto year = w.number(2, 4);
    if (!day || month == 0 || !year) return std::nullopt;
    if (*year < 50) *year += 2000;          // obsolete two-digit years
    else if (*year < 1000) *year += 1900;
    const auto hour = w.number(2, 2);
    if (!hour || !w.take(':')) return std::nullopt;
    const auto minute = w.number(2, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    if (w.take(':')) {
        const auto s = w.number(2, 2);
        if (!s) return std::nullopt;
        second = *s;
    }
    static constexpr std::array<unsigned, 12> kLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned longest = kLength[month - 1] + (month == 2 && is_leap(*year) ? 1 : 0);
    if (*day < 1 || static_cast<unsigned>(*day) > longest || *hour > 23 || *minute > 59 || second > 60)
        return std::nullopt;
    int offset_minutes = 0;
    const char sign = w.peek();
    if (sign == '+' || sign == '-') {
        w.take(sign);
        const auto hh = w.two_digits_here();
        const auto mm = hh ? w.two_digits_here() : std::nullopt;
        if (!hh || !mm || *mm > 59) return std::nullopt;
        offset_minutes = (*hh * 60 + *mm) * (sign == '-' ? -1 : 1);
    } else {
        struct Zone {
            std::string_view name;
            int hours;
        };
        static constexpr std::array<Zone, 11> kZones = {{{"GMT", 0}, {"UT", 0}, {"UTC", 0}, {"EST", -5},
                                                         {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                                         {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};
        const std::string_view zone = w.letters();
        bool known = false;
        for (const Zone& z : kZones)
            if (same_letters(zone, z.name)) {
                known = true;
                offset_minutes = z.hours * 60;
            }
        if (!known) return std::nullopt;
    }
    if (!w.done()) return std::nullopt;
    const std::int64_t seconds = days_from_civil(*year, month, static_cast<unsigned>(*day)) * 86400 +
                                 *hour * 3600 + *minute * 60 + second;
    return seconds - static_cast<std::int64_t>(offset_minutes) * 60;
}

}  // namespace quill
