/*
 * Pins the exact text that the formatting helpers give for sizes, counts, times, durations, paths
 * and server folders. Many cases are tables of input and expected text, run through one loop. Two
 * results also depend on state outside the arguments: the active size units and the TZ variable.
 * Scoped objects set these around the checks and put them back, so the cases do not depend on the
 * order they run in.
 */
#include "support/scoped_env.hpp"
#include "app/shell/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "base/units.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {
namespace {

// U+2212, the minus sign, not the ASCII hyphen. It is a std::string so that + can join it to a
// literal.
const std::string kMinus = "\u2212";

// Restores Binary units after a case that switches them.
struct UnitsGuard {
    explicit UnitsGuard(SizeUnits u) { set_active_size_units(u); }
    // Sets Binary outright instead of an earlier value, so guards must not be nested around a
    // Decimal section.
    ~UnitsGuard() { set_active_size_units(SizeUnits::Binary); }
};

// The unit comes from the unrounded byte count: 1048575 is below 1024 * 1024, so it stays in KB
// and rounds up to 1024.0. Exact ties go to the even digit: 1280 is 1.25 KB and gives 1.2, while
// 1792 is 1.75 KB and gives 1.8. PB is the last unit, so 2^60 bytes show as 1024.0 PB.
TEST(FormatSize, UnitChosenBeforeRoundingTiesToEvenAndPbLast) {
    struct Case { SizeUnits units; std::uint64_t bytes; const char* text; };
    const SizeUnits B = SizeUnits::Binary, D = SizeUnits::Decimal;
    const Case cases[] = {
        {B, 0, "0 B"},
        {B, 1023, "1023 B"},
        {B, 1024, "1.0 KB"},
        {B, 1536, "1.5 KB"},
        {B, 1048575, "1024.0 KB"},
        {B, 1048576, "1.0 MB"},
        {B, 1280, "1.2 KB"},
        {B, 1792, "1.8 KB"},
        {B, 2304, "2.2 KB"},
        {B, std::uint64_t{1} << 40, "1.0 TB"},
        {B, std::uint64_t{1} << 60, "1024.0 PB"},
        {B, std::numeric_limits<std::uint64_t>::max(), "16384.0 PB"},
        {D, 999, "999 B"},
        {D, 1000, "1.0 kB"},
        {D, 1500000, "1.5 MB"},
        {D, 999999, "1000.0 kB"},
        {D, std::uint64_t{1000000000000000000}, "1000.0 PB"},
    };
    for (const Case& c : cases) {
        // format_size takes no units argument, so the guard must be alive while it runs.
        UnitsGuard guard(c.units);
        EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
    }
}

TEST(FormatSizeDelta, SignAndMagnitude) {
    // Zero takes the plus sign. These texts need Binary units, which UnitsGuard leaves active.
    EXPECT_EQ(format_size_delta(0), "+0 B");
    EXPECT_EQ(format_size_delta(2048), "+2.0 KB");
    EXPECT_EQ(format_size_delta(-1536), kMinus + "1.5 KB");
    // The magnitude here is 2^63, one more than int64 can hold, so negating the value in its own
    // type would overflow. 2^63 / 2^50 is 8192.
    EXPECT_EQ(format_size_delta(std::numeric_limits<std::int64_t>::min()), kMinus + "8192.0 PB");
    EXPECT_EQ(format_size_delta(std::numeric_limits<std::int64_t>::max()), "+8192.0 PB");
}

TEST(GroupThousands, Groups) {
    struct Case { std::uint64_t n; const char* text; };
    const Case cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"},
        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) EXPECT_EQ(group_thousands(c.n), c.text);
}

// Runs the body with TZ set, restoring the earlier zone afterwards.
template <class F>
void with_zone(const char* zone, F body) {
    // Lives until body returns, so the checks inside it run in the given zone.
    const testing::ScopedZone in_zone(zone);
    body();
}

TEST(CountText, OneTakesTheSingularOthersThePluralGrouped) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {{0, "0 files"}, {1, "1 file"}, {2, "2 files"}, {1234567, "1,234,567 files"}};
    for (const auto& c : cases) EXPECT_EQ(count_text(c.n, "file", "files"), c.text);
}

TEST(FormatLocalTime, ZonesDaysBefore1970AndRange) {
    with_zone("UTC0", [] {
        EXPECT_EQ(format_local_time(0), "1970-01-01 00:00");
        // Seconds are dropped by rounding down: -1 is 23:59:59 on the day before, not minute zero
        // of 1970.
        EXPECT_EQ(format_local_time(-1), "1969-12-31 23:59");
        EXPECT_EQ(format_local_time(-86400), "1969-12-31 00:00");
        EXPECT_EQ(format_local_time(1700000000), "2023-11-14 22:13");
        // Times outside the supported years give an empty string.
        EXPECT_EQ(format_local_time(std::numeric_limits<std::int64_t>::max()), "");
        EXPECT_EQ(format_local_time(std::numeric_limits<std::int64_t>::min()), "");
        // Last and first supported years; one past them is empty.
        EXPECT_EQ(format_local_time(8210266876799), "+262142-12-31 23:59");
        EXPECT_EQ(format_local_time(8210266876800), "");
        // Years longer than four digits carry a sign, plus as well as minus.
        EXPECT_EQ(format_local_time(-8334601228800), "-262143-01-01 00:00");
        EXPECT_EQ(format_local_time(-8334601228801), "");
    });
    // POSIX zone strings count hours west of UTC as positive, so -1 is one hour ahead.
    with_zone("XXX-1", [] { EXPECT_EQ(format_local_time(0), "1970-01-01 01:00"); });
    // Daylight saving as it applies on the date.
    with_zone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
        // Both inputs are midnight UTC; summer time adds two hours in July, standard time one in
        // January.
        EXPECT_EQ(format_local_time(1688169600), "2023-07-01 02:00");
        EXPECT_EQ(format_local_time(1672531200), "2023-01-01 01:00");
    });
}

// From one hour on the seconds are dropped, so 3661 gives 1 h 01 min. Hours do not roll over into
// days: 90000 / 3600 is 25.
TEST(DurationText, SecondsMinutesHours) {
    struct Case { std::uint64_t s; const char* text; };
    const Case cases[] = {
        {0, "0 s"}, {59, "59 s"}, {60, "1 min 00 s"}, {61, "1 min 01 s"}, {3599, "59 min 59 s"},
        {3600, "1 h 00 min"}, {3661, "1 h 01 min"}, {90000, "25 h 00 min"},
    };
    for (const Case& c : cases) EXPECT_EQ(duration_text(c.s), c.text);
}

// Only the last extension goes, and a leading dot does not start one. A trailing slash or "/." is
// skipped, and a path with no usable name, such as "/data/..", comes back whole.
TEST(FileNameText, NamesExtensionsAndFallbacks) {
    struct Case { const char* path; const char* text; };
    const Case cases[] = {
        {"/usr/bin/editor.exe", "editor"},
        {"/data/archive.tar.gz", "archive.tar"},
        {"/data/.profile", ".profile"},
        {"/data/README", "README"},
        {"/data/name.", "name"},
        {"docs/", "docs"},
        {"docs/.", "docs"},
        {"plain.txt", "plain"},
        {"/", "/"},
        {"", ""},
        {".", "."},
        {"/data/..", "/data/.."},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name_text(c.path), c.text) << c.path;
    EXPECT_EQ(file_name_text("/data/bad\xff.txt"), "bad\xEF\xBF\xBD");
}

TEST(PathLossyString, ReplacesOnlyInvalidBytes) {
    EXPECT_EQ(path_lossy_string(std::string_view("/home/ünï/a")), "/home/ünï/a");
    // Each bad byte gets its own U+FFFD. The literals are split because b is a hex digit and would
    // otherwise join the escape.
    EXPECT_EQ(path_lossy_string(std::string_view("/a\xff\xfe" "b")), "/a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    // 0xC3 opens a two-byte UTF-8 sequence that never finishes, so it counts as invalid.
    EXPECT_EQ(path_lossy_string(std::filesystem::path("/x\xc3")), "/x\xEF\xBF\xBD");
    // Every kind of text argument is accepted.
    const std::string owned = "/o\xff";
    EXPECT_EQ(path_lossy_string(owned), "/o\xEF\xBF\xBD");
    EXPECT_EQ(path_lossy_string("/lit"), "/lit");
}

TEST(ServerFolderLabel, LastNameOrRoot) {
    EXPECT_EQ(server_folder_label("files.example.net", "/srv/renders/"), "renders on files.example.net");
    EXPECT_EQ(server_folder_label("h", "/srv/data"), "data on h");
    EXPECT_EQ(server_folder_label("h", "/"), "/ on h");
    EXPECT_EQ(server_folder_label("h", "///"), "/ on h");
    EXPECT_EQ(server_folder_label("h", ""), "/ on h");
    EXPECT_EQ(server_folder_label("h", "relative"), "relative on h");
    ServerPath server;
    server.host = "nas.local";
    server.path = "/srv";
    // The host comes from the server, the folder from the second argument; server.path does not
    // show in the label.
    EXPECT_EQ(server_folder_label(server, "/srv/renders/"), "renders on nas.local");
}

// C0 controls map to U+2400 plus their code, so 0x1B gives U+241B. DEL has its own picture,
// U+2421, and the C1 control U+009B gives U+2426. Backslashes stay single, so a typed backslash
// and n still differs from a real newline.
TEST(EscapeControlChars, EscapesControlsKeepsTheRest) {
    struct Case { std::string name; std::string text; };
    const Case cases[] = {
        {"report", "report"},
        {"back\\slash", "back\\slash"},
        {"ünïcødé 🗀", "ünïcødé 🗀"},
        {"\x1b[31mred", "\u241b[31mred"},
        {"tab\there", "tab\u2409here"},
        {"line\nbreak", "line\u240Abreak"},
        {"line\\nbreak", "line\\nbreak"},  // a backslash and an n, as typed
        {"nul\x01", "nul\u2401"},
        {"del\x7f", "del\u2421"},
        {"csi\xc2\x9b" "2J", "csi\u24262J"},
        {"bad\xff", "bad\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_control_chars(c.name), c.text);
}

}  // namespace
}  // namespace quill
