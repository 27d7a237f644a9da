/*
 * Reads a WebDAV multistatus answer while it is still arriving and turns its response elements
 * into DavItems, which folder_entry can then match against a listed folder. Bytes given to feed
 * gather in `waiting` until a piece is large enough, hand_over passes them to expat, and expat
 * calls back into start, take_text and end, which share the depth counters and the one kept text.
 * An item goes out when its response element closes, so items may already have been delivered when
 * a later part of the document fails. finish has to follow the last feed, because it hands over
 * the remainder and lets expat notice a document that stops early. Once an error is stored, later
 * calls return it again.
 */
#include "fsys/dav/multistatus.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

#include <expat.h>
#include <fmt/format.h>

#include "base/civil.hpp"
#include "base/text.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {

namespace {

constexpr std::string_view kDav = "DAV:";
// Between a name's namespace and its local part in the names the parser
// gives; no namespace can hold it.
constexpr char kSeparator = '\x01';
// The parser is handed at least this much at a time: a tag cut in two is
// read again from its start on the next call, so small pieces would cost
// the square of the tag's length.
constexpr std::size_t kFeedPiece = 65'536;
// The longest tag or comment a document may hold, not yet finished, and the
// longest href, status or value kept.
constexpr std::size_t kLongestMarkup = 1'048'576;
constexpr std::size_t kLongestValue = 65'536;

// Whether a name from the parser is DAV:`local`.
bool is_dav(const XML_Char* name, std::string_view local) {
    // Expat replaces the document's own prefix with the namespace, so "D:href" and "x:href" both
    // arrive as "DAV:", the separator and "href", 9 bytes. The size is tested first, which keeps
    // the index of the separator in range and makes prefix and suffix together an exact match.
    const std::string_view n(name);
    return n.size() == kDav.size() + 1 + local.size() && n.starts_with(kDav) && n[kDav.size()] == kSeparator &&
           n.ends_with(local);
}

// Turns "/docs/" into "/docs" and "/" into an empty text, so the root equals the empty parent of a
// top-level item. The result is a view into the caller's text.
std::string_view trim_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

RemoteError unreadable(std::string_view what, long long at) {
    return RemoteError{RemoteErrorKind::Other,
                       fmt::format("The server's answer couldn't be read: {} (at byte {})", what, at)};
}

}  // namespace

std::string href_path(std::string_view href) {
    const auto scheme = href.find("://");
    if (scheme == std::string_view::npos) return std::string(href);
    const std::string_view rest = href.substr(scheme + 3);
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
}

// The parser and where it stands in the document. Depths count elements
// from the root (1); 0 means "not inside one".
struct MultistatusReader::Parse {
    enum class Field { None, Href, Status, Length, Modified };

    // Null only when expat couldn't create it; `failure` is then set at once, so feed and finish
    // return before touching the parser.
    XML_Parser parser = nullptr;
    DavItemFn on_item;
    std::string waiting;         // bytes not handed to the parser yet
    std::uint64_t handed = 0;    // bytes handed to the parser
    std::size_t unfinished = 0;  // of those, the tail it holds back: a tag not finished yet
    std::optional<RemoteError> failure;

    std::size_t depth = 0;
    std::size_t response_at = 0;
    std::size_t propstat_at = 0;
    // The element whose text is being kept, and that text.
    Field field = Field::None;
    std::size_t field_at = 0;
    std::string text;
    bool text_too_long = false;

    // The response being read.
    bool href_seen = false;
    // Stays false when the response has no href or one over the length limit; end then drops the
    // response.
    bool href_usable = false;
    std::string href;
    RemoteMeta meta;
    // The propstat being read: its facts count once its status is known.
    bool status_seen = false;
    // Starts true, so a propstat without a status element counts as a success.
    bool status_counts = true;
    bool collection = false;
    // Empty means the property was absent and meta keeps what it has; a value that was present but
    // unreadable is stored as 0 instead.
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified;

    explicit Parse(DavItemFn fn) : parser(XML_ParserCreateNS("UTF-8", kSeparator)), on_item(std::move(fn)) {
        if (!parser) {
            failure = RemoteError{RemoteErrorKind::Other, "The server's answer couldn't be read: out of memory"};
            return;
        }
        // Expat keeps this address for its callbacks, so the object must not move while the parser
        // lives.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Parse::on_start, &Parse::on_end);
        XML_SetCharacterDataHandler(parser, &Parse::on_text);
        XML_SetEntityDeclHandler(parser, &Parse::on_entity);
    }
    ~Parse() {
        if (parser) XML_ParserFree(parser);
    }

    // Called from inside a handler. Stopping makes the running XML_Parse return an error, and
    // hand_over then reports the failure stored here rather than expat's own text about an aborted
    // parse.
    void stop(std::string_view what) {
        failure = unreadable(what, static_cast<long long>(XML_GetCurrentByteIndex(parser)));
        XML_StopParser(parser, XML_FALSE);
    }

    void keep_text(Field f) {
        if (field != Field::None) return;  // inside another kept element
        field = f;
        field_at = depth;
        text.clear();
        text_too_long = false;
    }

    void start(const XML_Char* name) {
        // Counted before the early returns below, because end lowers the depth for every element,
        // including the ignored ones.
        ++depth;
        // Outside a response, nothing but the start of one matters, at whatever depth it appears;
        // the name of the root element isn't checked.
        if (response_at == 0) {
            if (!is_dav(name, "response")) return;
            response_at = depth;
            href_seen = href_usable = false;
            href.clear();
            meta = {};
            return;
        }
        if (depth == response_at + 1) {
            // Only the first href directly under the response names the item. Properties can hold
            // hrefs of their own, but those lie deeper and never get here.
            if (!href_seen && is_dav(name, "href")) {
                href_seen = true;
                keep_text(Field::Href);
            } else if (is_dav(name, "propstat")) {
                propstat_at = depth;
                // Each propstat has its own status, so its facts are gathered afresh and reach
                // `meta` only when it closes.
                status_seen = collection = false;
                status_counts = true;
                size.reset();
                modified.reset();
            }
            return;
        }
        if (propstat_at == 0) return;
        // The status must be a direct child of the propstat, while the properties below are
        // matched at any depth inside it, since they sit within further elements.
        if (depth == propstat_at + 1 && !status_seen && is_dav(name, "status")) {
            status_seen = true;
            keep_text(Field::Status);
        } else if (is_dav(name, "collection")) {
            collection = true;
        } else if (is_dav(name, "getcontentlength")) {
            keep_text(Field::Length);
        } else if (is_dav(name, "getlastmodified")) {
            keep_text(Field::Modified);
        }
    }

    void take_text(std::string_view s) {
        // Expat may deliver one text in several pieces, hence the appending. The depth test leaves
        // out text belonging to elements nested inside the kept one.
        if (field == Field::None || depth != field_at || text_too_long) return;
        if (text.size() + s.size() > kLongestValue) {
            text_too_long = true;
            text.clear();
            return;
        }
        text.append(s);
    }

    // Turns the kept text into its fact. A text over the limit was thrown away, so each case needs
    // its own answer: the href becomes unusable, the status makes its propstat not count, and a
    // size or time becomes 0.
    void end_field() {
        switch (field) {
            case Field::Href:
                href_usable = !text_too_long;
                href = std::move(text);
                break;
            case Field::Status:
                // "HTTP/1.1 200 OK" contains " 200" and counts, "HTTP/1.1 404 Not Found" doesn't;
                // a blank status counts like a missing one.
                status_counts = !text_too_long &&
                                (trim(text, " \t\r\n").empty() || text.find(" 200") != std::string::npos);
                break;
            case Field::Length:
                size = text_too_long ? 0 : parse_content_length(text).value_or(0);
                break;
            case Field::Modified:
                modified = text_too_long ? 0 : parse_http_date(text).value_or(0);
                break;
            case Field::None: break;
        }
        field = Field::None;
        text.clear();
    }

    void end() {
        // The field closes first, so that the status or value it holds is known before the
        // propstat or response around it is settled. The depth here is at least 1, so a marker of
        // 0 never matches below.
        if (field != Field::None && depth == field_at) end_field();
        if (depth == propstat_at) {
            // Servers may list properties they don't have in a second propstat with status 404, as
            // empty elements. An empty getcontentlength reads as 0, and without this test it would
            // overwrite a size found in the 200 propstat.
            if (status_counts) {
                if (collection) meta.is_dir = true;
                if (size) meta.size = *size;
                if (modified) meta.modified = *modified;
            }
            propstat_at = 0;
        } else if (depth == response_at) {
            // An href may be surrounded by line breaks from an indented document. The item keeps
            // the encoded path beside the decoded one because folder_entry needs both forms of a
            // slash told apart.
            const std::string_view h = trim(href, " \t\r\n");
            if (href_usable && !h.empty()) {
                DavItem item;
                item.raw_path = href_path(h);
                item.path = percent_decode_text(item.raw_path);
                item.meta = meta;
                // Runs inside XML_Parse, so the callback must not feed or destroy this reader.
                on_item(std::move(item));
            }
            response_at = 0;
        }
        // Lowered last, since the comparisons above need the depth of the element that is closing.
        --depth;
    }

    // Hands over what waits; `last` ends the document.
    RemoteResult<void> hand_over(bool last) {
        // The cast to int can't overflow: feed lets at most the larger of kFeedPiece and
        // `unfinished` gather, and `unfinished` is held to 1 MiB below.
        const XML_Status status = XML_Parse(parser, waiting.data(), static_cast<int>(waiting.size()), last);
        handed += waiting.size();
        waiting.clear();
        if (status != XML_STATUS_OK) {
            if (!failure)
                failure = unreadable(XML_ErrorString(XML_GetErrorCode(parser)),
                                     static_cast<long long>(XML_GetCurrentByteIndex(parser)));
            return std::unexpected(*failure);
        }
        // Outside its handlers the parser's position is just past the last
        // thing it read: what follows it waits for its end.
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        // Both numbers count from the start of the document: with 65,536 bytes handed over and a
        // position of 65,500, 36 bytes are held back. A negative position means none is known, so
        // everything counts as unfinished.
        unfinished = at < 0 ? handed : handed - static_cast<std::uint64_t>(at);
        // Without this limit a tag that never ends would make the parser's buffer grow as long as
        // the server keeps sending.
        if (unfinished > kLongestMarkup) {
            failure = unreadable("a tag or comment longer than 1 MiB", at < 0 ? 0LL : static_cast<long long>(at));
            return std::unexpected(*failure);
        }
        return {};
    }

    static void on_start(void* user, const XML_Char* name, const XML_Char**) { static_cast<Parse*>(user)->start(name); }
    static void on_end(void* user, const XML_Char*) { static_cast<Parse*>(user)->end(); }
    static void on_text(void* user, const XML_Char* s, int len) {
        static_cast<Parse*>(user)->take_text(std::string_view(s, static_cast<std::size_t>(len)));
    }
    // An entity could expand to far more than the document (or name a file
    // or an address to read): a listing never needs one.
    static void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
        static_cast<Parse*>(user)->stop("it declares entities");
    }
};

MultistatusReader::MultistatusReader(DavItemFn on_item) : parse_(std::make_unique<Parse>(std::move(on_item))) {}

// Defined here because destroying the unique_ptr needs the complete Parse type.
MultistatusReader::~MultistatusReader() = default;

// Success means no error so far, not that the bytes were parsed: a remainder smaller than the
// wanted piece stays in `waiting` for the next feed or for finish.
RemoteResult<void> MultistatusReader::feed(std::string_view bytes) {
    Parse& p = *parse_;
    if (p.failure) return std::unexpected(*p.failure);
    while (!bytes.empty()) {
        // A tag still unfinished waits for as many bytes again, so that
        // each byte is read a bounded number of times.
        const std::size_t want = std::max(kFeedPiece, p.unfinished);
        // The subtraction can't wrap: `waiting` is below `want` whenever the loop starts, and
        // `unfinished` changes only in hand_over, which also empties `waiting`. With a
        // 200,000-byte tag unfinished, the next hand-over waits for 200,000 more bytes, so the
        // amount read again doubles instead of growing by small steps.
        const std::size_t take = std::min(bytes.size(), want - p.waiting.size());
        p.waiting.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (p.waiting.size() < want) break;
        if (auto handed = p.hand_over(false); !handed) return handed;
    }
    return {};
}

RemoteResult<void> MultistatusReader::finish() {
    Parse& p = *parse_;
    if (p.failure) return std::unexpected(*p.failure);
    // Needed even when nothing waits, because only the final call makes expat report unclosed
    // elements or an empty document. Call it once; expat refuses more input after the end.
    return p.hand_over(true);
}

// For an answer already in memory. It gives either the full list or the error; items read before a
// failure are dropped.
RemoteResult<std::vector<DavItem>> parse_multistatus(std::string_view text) {
    std::vector<DavItem> items;
    MultistatusReader reader([&](DavItem item) { items.push_back(std::move(item)); });
    if (auto fed = reader.feed(text); !fed) return std::unexpected(std::move(fed.error()));
    if (auto done = reader.finish(); !done) return std::unexpected(std::move(done.error()));
    return items;
}

// Collapses runs of slashes and drops the trailing ones, so that spellings of one path compare
// equal: "//a///b/" becomes "/a/b" and "/" becomes empty. Letter case and escapes are left alone.
std::string resource_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    for (char c : path)
        if (c != '/' || key.empty() || key.back() != '/') key.push_back(c);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

bool describes(const DavItem& item, std::string_view path) {
    // Shaped while still encoded, so that an escaped "/" stays a character of its name.
    return percent_decode_text(resource_key(item.raw_path)) == resource_key(path);
}

// Gives the item as a member of `folder`, or nothing. For "/docs/" and the encoded path
// "/docs/a%20b.txt", the parent "/docs" matches and the name is "a b.txt"; "/docs/sub/x" has the
// parent "/docs/sub" and is left out.
std::optional<RemoteEntry> folder_entry(std::string_view folder, const DavItem& item) {
    const std::string_view folder_key = trim_slashes(folder);  // a server path: already decoded
    // Split the encoded path, so that an escaped "/" stays inside its
    // segment, and decode the parts apart.
    const std::string_view raw = trim_slashes(item.raw_path);
    if (raw.empty()) return std::nullopt;
    const auto slash = raw.rfind('/');
    const std::string_view raw_parent = slash == std::string_view::npos ? std::string_view{} : raw.substr(0, slash);
    const std::string_view raw_name = slash == std::string_view::npos ? raw : raw.substr(slash + 1);
    const std::string parent = percent_decode_text(trim_slashes(raw_parent));
    std::string name = percent_decode_text(raw_name);
    if (parent.empty() && name.empty()) return std::nullopt;
    if (describes(item, folder)) return std::nullopt;  // the folder's own entry
    if (parent != folder_key) return std::nullopt;                // not a member of this folder
    // Checked on the decoded name, because an escape can hide a character such as "/" that the
    // encoded form doesn't show.
    if (!usable_entry_name(name)) return std::nullopt;
    return RemoteEntry{std::move(name), item.meta};
}

// Keeps the order of the items and doesn't merge duplicates.
std::vector<RemoteEntry> folder_entries(std::string_view folder, const std::vector<DavItem>& items) {
    std::vector<RemoteEntry> entries;
    for (const DavItem& item : items)
        if (auto entry = folder_entry(folder, item)) entries.push_back(std::move(*entry));
    return entries;
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    text = trim(text, " \t\r\n");
    // from_chars accepts neither a leading "+" nor blanks, so both are removed first. It must then
    // use up the whole text: "120" gives 120, while "12x", "-1" and a number beyond 64 bits give
    // nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A cursor over a text the caller keeps alive. Its reading methods skip blanks first, except
// two_digits_here, and a failed read may already have moved the cursor, so the caller should give
// up rather than try another form.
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
        // A digit left over after `max` fails the read instead of being split off: "12345" is no
        // four-digit year.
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
        // The '\0' at the end is neither a letter nor a sign, so callers need no separate test for
        // the end.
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

// Reads day, month, year, time and zone from left to right and gives nothing if a part is missing
// or out of range. In "Sun, 06 Nov 1994 08:49:37 GMT" the time adds 8*3600 + 49*60 + 37 = 31,777
// seconds to the day's start.
std::optional<std::int64_t> parse_http_date(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Words w(trim(text, " \t\r\n"));
    // The weekday may be missing, but a given one must be a short name followed by a comma. It
    // isn't compared with the date.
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
    // 24 becomes 2024 and 94 becomes 1994; a three-digit year such as 103 becomes 2003.
    if (*year < 50) *year += 2000;          // obsolete two-digit years
    else if (*year < 1000) *year += 1900;
    const auto hour = w.number(2, 2);
    if (!hour || !w.take(':')) return std::nullopt;
    const auto minute = w.number(2, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    // Seconds may be left out and then count as 0.
    if (w.take(':')) {
        const auto s = w.number(2, 2);
        if (!s) return std::nullopt;
        second = *s;
    }
    static constexpr std::array<unsigned, 12> kLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned longest = kLength[month - 1] + (month == 2 && is_leap(*year) ? 1 : 0);
    // A second of 60 is allowed for leap seconds; 23:59:60 gives the same result as 00:00:00 of
    // the next day.
    if (*day < 1 || static_cast<unsigned>(*day) > longest || *hour > 23 || *minute > 59 || second > 60)
        return std::nullopt;
    int offset_minutes = 0;
    const char sign = w.peek();
    if (sign == '+' || sign == '-') {
        w.take(sign);
        const auto hh = w.two_digits_here();
        const auto mm = hh ? w.two_digits_here() : std::nullopt;
        if (!hh || !mm || *mm > 59) return std::nullopt;
        // "+0130" gives 90 minutes and "-0500" gives -300.
        offset_minutes = (*hh * 60 + *mm) * (sign == '-' ? -1 : 1);
    } else {
        struct Zone {
            std::string_view name;
            int hours;
        };
        static constexpr std::array<Zone, 11> kZones = {{{"GMT", 0}, {"UT", 0}, {"UTC", 0}, {"EST", -5},
                                                         {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                                         {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};
        // With no zone at all this is empty, matches no name and fails the date, so a time is
        // never assumed to be GMT.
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
    // The offset is how far local time is ahead of GMT, so it is subtracted: for EST, -300 minutes
    // adds 18,000 seconds.
    return seconds - static_cast<std::int64_t>(offset_minutes) * 60;
}

}  // namespace quill
