/*
 * Checks the file name pattern language from three sides: which names a pattern matches, what
 * tokens it compiles to, and what it reports when it cannot be compiled. Most tests walk a table
 * of rows and print the row when it fails, so a new rule of the language usually needs just a new
 * row. The match table serves twice, once in order on one thread and once shared by eight threads
 * that read the same compiled patterns. Wildcards are also compared with std::regex on generated
 * input, which covers combinations the table does not spell out. The last tests cover two helpers
 * used beside compiling: reading a frame range and finding the extension being typed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "scan/pattern.hpp"

namespace quill {
namespace {

// A pattern that fails to compile is recorded as a test failure with its message, and an empty
// Pattern is returned. The caller can then go on to its next row instead of reading a value that
// is not there.
Pattern compiled(std::string_view text, bool case_sensitive = false, bool match_all = false) {
    auto p = Pattern::compile(text, case_sensitive, match_all);
    EXPECT_TRUE(p.has_value()) << text << ": " << (p ? "" : p.error().message);
    return p ? *p : Pattern{};
}

// One row: does `pattern` match `name` under these switches? Both switches default to off, so rows
// that leave them out compare without case and need any one include term to match. With match_all
// every include term must match: "*.exr, *beauty*" takes "shot_depth.1001.exr" without it and
// refuses it with it. An exclusion refuses the name in either mode.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool expected;
    bool case_sensitive = false;
    bool match_all = false;
};

// Every name example of the pattern language, with the switches it needs.
const MatchCase kMatchCases[] = {
    // extensions and bare words
    {"exr", "beauty.0001.exr", true},
    {"exr", "BEAUTY.EXR", true},
    {"exr", "beauty.exr.bak", false},
    {"exr", "exrfile.png", false},
    {"exr", ".exr", true},
    {".exr", "notexr", false},
    {"*.tar.gz", "src.tar.gz", true},
    {"*.tar.gz", "src.gz", false},
    {"makefile", "Makefile", true},
    {"makefile", "build.makefile", true},
    {"makefile", "Makefile.bak", false},
    {"*.exr", "exr", false},  // not a bare word: the name must hold the dot
    // wildcards
    {"render_*", "xrender_beauty.exr", false},
    {"render_*", "render_", true},
    {"shot_????.exr", "shot_ab12.exr", true},
    {"shot_????.exr", "shot_abc.exr", false},
    {"shot_????.exr", "shot_abcde.exr", false},
    {"shot_*.exr", "shot_.exr", true},
    {"shot_*.exr", "shot.exr", false},
    {"caf?.txt", "café.txt", true},
    {"caf?.txt", "CAFÉ.TXT", true},
    {"caf?.txt", "cafe_.txt", false},
    {"*a*b*c", "xaybzc", true},
    {"*a*b*c", "xaybzd", false},
    {"**x", "abx", true},
    // lists and exclusions
    {"*.exr, *.tx, *.tif", "b.TX", true},
    {"*.exr, *.tx, *.tif", "d.tiff", false},
    {"*.exr, !*preview*", "beauty_preview.1001.exr", false},
    {"*.exr, !*preview*", "beauty.1001.exr", true},
    {"!*.tmp, !~$*", "report.docx", true},
    {"!*.tmp, !~$*", "a.TMP", false},
    {"!*.tmp, !~$*", "~$report.docx", false},
    {"!  *.tmp", "a.tmp", false},
    // match all
    {"*.exr, *beauty*", "shot_beauty.1001.exr", true, false, true},
    {"*.exr, *beauty*", "shot_depth.1001.exr", false, false, true},
    {"*.exr, *beauty*", "shot_depth.1001.exr", true},
    {"*.exr, *beauty*, !*preview*", "shot_beauty_preview.1001.exr", false, false, true},
    // case-sensitive
    {"*Diffuse*", "rock_Diffuse.tif", true, true},
    {"*Diffuse*", "rock_diffuse.tif", false, true},
    {"exr", "a.EXR", false, true},
    {"Ä*", "Äpfel", true, true},
    {"Ä*", "äpfel", false, true},
    {"Ä*", "äpfel", true},
    // frames
    {"shot_####.exr", "shot_0001.exr", true},
    {"shot_####.exr", "shot_001.exr", false},
    {"shot_####.exr", "shot_00001.exr", false},
    {"render.{frame}.exr", "render.7.exr", true},
    {"render.{frame}.exr", "render..exr", false},
    {"render.{frame}.exr", "render.v2.exr", false},
    {"render.{FRAME}.exr", "render.12.exr", true},
    {"render.{frame:1001-1100}.exr", "render.001050.exr", true},
    {"render.{frame:1001-1100}.exr", "render.1101.exr", false},
    {"render.{frame:1001-1100:04}.exr", "render.001050.exr", false},
    {"render.{frame:1001-1100:04}.exr", "render.1050.exr", true},
    {"render.{frame:04}.exr", "render.0100.exr", true},
    {"render.{frame:1-1100:3}.exr", "render.999.exr", true},
    {"render.{frame:1-1100:3}.exr", "render.1000.exr", false},
    {"*.[1001-1100].exr", "shot010_v002.1050.exr", true},
    {"*.[1001-1100].exr", "shot010_v002.0050.exr", false},
    {"*.[ 1001 - 1100 ].exr", "a.1100.exr", true},
    {"*_####.exr", "v12_2345.exr", true},
    {"*_####.exr", "v12_12345.exr", false},
    {"shot###_comp_v##.{frame:1001-1003}.exr", "shot010_comp_v02.1002.exr", true},
    {"shot###_comp_v##.{frame:1001-1003}.exr", "shot10_comp_v02.1002.exr", false},
    {"f[0-18446744073709551615]", "f0009999999999999999999", true},
    {"f[0-18446744073709551615]", "f18446744073709551616", false},
    {"f[0-18446744073709551615]", "f99999999999999999999", false},
    {"?#", "a1", true},
    {"*#", "abc1", true},
    {"*#", "abc123", false},  // "#" is one digit wide
    // literal brackets, braces and escapes
    {"[draft]*", "[draft] notes.txt", true},
    {"[2024-05-01]*", "[2024-05-01] notes.txt", true},
    {"{backup}*", "{backup} 2024.zip", true},
    {"{frames}*", "{frames}.txt", true},
    {"{framed*", "{framed", true},
    {"track \\#1.mp3", "Track #1.mp3", true},
    {"track \\#1.mp3", "Track 51.mp3", false},
    {"a\\,b.txt", "a,b.txt", true},
    {"a\\,b.txt", "a", false},
    {"\\!important.txt", "!important.txt", true},
    {"\\[1-2].txt", "[1-2].txt", true},
    {"\\[1-2].txt", "1.txt", false},
    {"a!b*", "a!b.txt", true},
    {"x]y}", "X]Y}", true},
    {"\\é*", "É.txt", true},
    // no terms
    {" , ,, ", "anything", true},
    {"", "", true},
    // names that are not valid UTF-8 compare as replacement characters
    {"a?b", "a\xff" "b", true},
    {"a\xef\xbf\xbd" "b", "A\xff" "B", true},
};

TEST(Pattern, MatchesEveryExample) {
    for (const MatchCase& c : kMatchCases) {
        // Compiled afresh for each row, because the two switches are fixed at compile time and not
        // when matching.
        Pattern p = compiled(c.pattern, c.case_sensitive, c.match_all);
        EXPECT_EQ(p.matches(c.name), c.expected)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\" cs=" << c.case_sensitive
            << " all=" << c.match_all;
    }
}

// Matching a compiled Pattern must not change it, since the threads below share the same objects
// without a lock.
TEST(Pattern, CompilesOnceAndMatchesFromManyThreads) {
    std::vector<Pattern> patterns;
    // Filled in table order, so patterns[i] belongs to kMatchCases[i] in the loop below. Nothing
    // is added once the threads run.
    for (const MatchCase& c : kMatchCases) patterns.push_back(compiled(c.pattern, c.case_sensitive, c.match_all));
    // The threads only count mismatches here, and the one expectation runs after the join. A fault
    // therefore gives a single failure instead of up to 200 rounds of them from each thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < patterns.size(); ++i) {
                    if (patterns[i].matches(kMatchCases[i].name) != kMatchCases[i].expected) ++wrong;
                }
            }
        });
    }
    // The threads hold references to `patterns` and `wrong`, so they must end before either goes
    // out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Stars, question marks and letters against the same glob as a regular
// expression, over many generated patterns and names.
TEST(Pattern, WildcardsAgreeWithARegularExpression) {
    // The fixed seed gives the same patterns and names on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::string pattern_chars = "ab*?";
    // Patterns hold lower case letters only while names mix both cases, so folding is exercised
    // along with the wildcards.
    const std::string name_chars = "abAB";
    for (int round = 0; round < 20000; ++round) {
        std::string text, re;
        const int plen = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < plen; ++i) {
            char c = pattern_chars[rng() % pattern_chars.size()];
            text.push_back(c);
            // Builds the same glob as an expression: "a*?" becomes "a.*.". The letters used have
            // no special meaning in a regular expression, so they need no escaping.
            re += c == '*' ? ".*" : c == '?' ? "." : std::string(1, c);
        }
        std::string name;
        // Names have 0 to 6 characters. The empty name matters because a pattern of stars alone
        // must match it, while one "?" must not.
        const int nlen = static_cast<int>(rng() % 7);
        for (int i = 0; i < nlen; ++i) name.push_back(name_chars[rng() % name_chars.size()]);
        // Bare words are extension terms; keep to token terms here.
        if (text.find_first_of("*?") == std::string::npos) continue;
        auto p = Pattern::compile(text, false, false);
        ASSERT_TRUE(p) << text;
        // regex_match has to cover the whole name, as a pattern does; a search for a part of it
        // would accept too much.
        const bool expected = std::regex_match(name, std::regex(re, std::regex::icase));
        ASSERT_EQ(p->matches(name), expected) << "pattern \"" << text << "\" name \"" << name << "\"";
    }
}

TEST(Pattern, CompiledForm) {
    using K = PatternToken::Kind;
    // One pattern with six terms. The blanks around terms and after "!" are dropped from the
    // terms, but `text` keeps the input exactly as typed. The term with "!" goes to `exclude`, and
    // the other five stay in `include` in their written order.
    Pattern p = compiled("  EXR , *.TX, .Tif,!  *_v##.[1001-1100]*{frame:0005}x, shot.{frame:1-9}, *.tar.gz ");
    EXPECT_EQ(p.text, "  EXR , *.TX, .Tif,!  *_v##.[1001-1100]*{frame:0005}x, shot.{frame:1-9}, *.tar.gz ");
    ASSERT_EQ(p.include.size(), 5u);
    ASSERT_EQ(p.exclude.size(), 1u);
    // The third field is true for the bare word alone. It marks the extra reach the match table
    // shows: "makefile" also matches a whole name without a dot, while "*.exr" does not match
    // "exr".
    EXPECT_EQ(p.include[0], (PatternTerm{PatternTerm::Kind::Extension, "exr", true, {}}));
    EXPECT_EQ(p.include[1], (PatternTerm{PatternTerm::Kind::Extension, "tx", false, {}}));
    EXPECT_EQ(p.include[2], (PatternTerm{PatternTerm::Kind::Extension, "tif", false, {}}));
    EXPECT_EQ(p.include[3].tokens,
              (std::vector<PatternToken>{PatternToken::literal("shot."),
                                         PatternToken::frame(FrameRange{1, 9}, std::nullopt)}));
    // "tar.gz" holds a dot itself, so this is not a plain extension term and is matched token by
    // token.
    EXPECT_EQ(p.include[4].kind, PatternTerm::Kind::Tokens);
    // Three ways to write a frame: "##" gives a width of 2 with no range, "[1001-1100]" a range
    // with no width, and "{frame:0005}" a width of 5, as leading zeros do not count.
    EXPECT_EQ(p.exclude[0].tokens,
              (std::vector<PatternToken>{PatternToken::any_run(), PatternToken::literal("_v"),
                                         PatternToken::frame(std::nullopt, 2), PatternToken::literal("."),
                                         PatternToken::frame(FrameRange{1001, 1100}, std::nullopt),
                                         PatternToken::any_run(), PatternToken::frame(std::nullopt, 5),
                                         PatternToken::literal("x")}));
    EXPECT_EQ(p.exclude[0].tokens[0].kind, K::AnyRun);

    // With case sensitivity on, the literal keeps its capitals; without it, literals are stored in
    // lower case, as "exr" and "tx" above show.
    Pattern cs = compiled("Shot_*", true);
    EXPECT_EQ(cs.include[0].tokens[0], PatternToken::literal("Shot_"));
    // Neighbouring stars fold into one run, which leaves the literal, the run and the literal:
    // three tokens.
    Pattern stars = compiled("a***b");
    EXPECT_EQ(stars.include[0].tokens.size(), 3u);
    // The pattern text is a*\**b. The escaped star is a literal that stands between the two runs,
    // so they must not be folded into one.
    Pattern split = compiled("a*\\**b");
    EXPECT_EQ(split.include[0].tokens,
              (std::vector<PatternToken>{PatternToken::literal("a"), PatternToken::any_run(),
                                         PatternToken::literal("*"), PatternToken::any_run(),
                                         PatternToken::literal("b")}));
    // Terms that are empty or blank vanish without an error, which leaves both lists empty.
    Pattern empty = compiled(" ,, , ");
    EXPECT_TRUE(empty.include.empty());
    EXPECT_TRUE(empty.exclude.empty());
}

// `term` is the faulty term alone, trimmed at both ends but with its "!" and inner blanks kept:
// "!x, ! [5-1]" reports "! [5-1]".
struct ErrorCase {
    const char* pattern;
    const char* term;
    const char* message;
};

// Messages quote numbers as read, not as typed, so "0010-0002" is reported as 10-2 with 2-10 as
// the proposal. A width must hold the start of the range as well: 1001 has four digits and does
// not fit in 3. 18446744073709551616 is one past the largest 64-bit unsigned number.
const ErrorCase kErrorCases[] = {
    {"!", "!", "“!” needs a pattern after it, e.g. !*preview*"},
    {"*.exr, !", "!", "“!” needs a pattern after it, e.g. !*preview*"},
    {"*.exr,  !   ", "!", "“!” needs a pattern after it, e.g. !*preview*"},
    {"abc\\", "abc\\", "“\\” at the end has nothing to make literal"},
    {"a\\\\b\\", "a\\\\b\\", "“\\” at the end has nothing to make literal"},
    {"f###################", "f###################", "At most 18 # in a row"},
    {"render.{frame", "render.{frame", "“{frame” has no closing “}”"},
    {"render.{frame:1-2", "render.{frame:1-2", "“{frame” has no closing “}”"},
    {"{frame:1-2:3:4}", "{frame:1-2:3:4}", "{frame} takes at most a range and a width, e.g. {frame:1001-1100:04}"},
    {"{frame:04:1001-1100}", "{frame:04:1001-1100}", "Put the range before the width, once: {frame:1001-1100:04}"},
    {"{frame:1-2:3-4}", "{frame:1-2:3-4}", "Put the range before the width, once: {frame:1001-1100:04}"},
    {"{frame:a-b}", "{frame:a-b}", "“a-b” isn't a range like 1001-1100"},
    {"{frame:2024-05-01}", "{frame:2024-05-01}", "“2024-05-01” isn't a range like 1001-1100"},
    {"{frame:}", "{frame:}", "“” isn't a width (04) or a range (1001-1100)"},
    {"{frame:x}", "{frame:x}", "“x” isn't a width (04) or a range (1001-1100)"},
    {"{frame:4:}", "{frame:4:}", "“” isn't a width (04) or a range (1001-1100)"},
    {"{frame:4:5}", "{frame:4:5}", "Only one width, e.g. {frame:04}"},
    {"{frame:99999999999}", "{frame:99999999999}", "Width too large"},
    {"{frame:0}", "{frame:0}", "The width must be between 1 and 18 digits"},
    {"{frame:19}", "{frame:19}", "The width must be between 1 and 18 digits"},
    {"{frame:1001-1100:03}", "{frame:1001-1100:03}", "1001 doesn't fit in 3 digits"},
    {"shot_[1100-1001].exr", "shot_[1100-1001].exr", "The range 1100-1001 runs backwards; write 1001-1100"},
    {"a{frame:0010-0002}", "a{frame:0010-0002}", "The range 10-2 runs backwards; write 2-10"},
    {"[1-18446744073709551616]", "[1-18446744073709551616]", "Frame numbers that large aren't supported"},
    {"v1####", "v1####", "A frame number can't touch another digit; it always takes the whole run of digits"},
    {"{frame}{frame}", "{frame}{frame}",
     "A frame number can't touch another digit; it always takes the whole run of digits"},
    {"##1", "##1", "A frame number can't touch another digit; it always takes the whole run of digits"},
    {"!x, ! [5-1]", "! [5-1]", "The range 5-1 runs backwards; write 1-5"},
};

TEST(Pattern, ErrorsNameTheTermAndSayWhy) {
    for (const ErrorCase& c : kErrorCases) {
        auto p = Pattern::compile(c.pattern, false, false);
        // Has to stop the test, since the lines below read the error, which exists only if
        // compiling failed.
        ASSERT_FALSE(p.has_value()) << c.pattern;
        EXPECT_EQ(p.error().term, c.term) << c.pattern;
        EXPECT_EQ(p.error().message, c.message) << c.pattern;
    }
}

// The counterpart of the "can't touch another digit" errors: a wildcard, a letter or "_" beside a
// frame is accepted, although "?" could itself stand for a digit.
TEST(Pattern, FrameNextToWildcardsIsAllowed) {
    for (const char* text : {"*#", "#*", "?#", "#?", "a_#", "#_1", "[1-5]x"}) {
        EXPECT_TRUE(Pattern::compile(text, false, false).has_value()) << text;
    }
}

// The result has three forms: a range, NotRange for text that is not of that form, and a message
// for a range that is well formed but wrong. "[draft]" and "[2024-05-01]" can stay literal text in
// a pattern because of NotRange.
TEST(Pattern, ParseFrameRange) {
    EXPECT_EQ(parse_frame_range("1001-1100"), FrameRangeParse(FrameRange{1001, 1100}));
    // Blanks around either number are ignored, and a range may hold one frame. A blank inside a
    // number, as in "1 2-3" below, makes it no range.
    EXPECT_EQ(parse_frame_range(" 7 - 7 "), FrameRangeParse(FrameRange{7, 7}));
    for (const char* not_range : {"draft", "2024-05-01", "-5", "5-", "a-b", "1 2-3"}) {
        EXPECT_EQ(parse_frame_range(not_range), FrameRangeParse(NotRange{})) << not_range;
    }
    EXPECT_EQ(parse_frame_range("9-3"), FrameRangeParse(std::string("The range 9-3 runs backwards; write 3-9")));
}

TEST(Pattern, CompletionPrefix) {
    struct Case {
        const char* text;
        std::optional<CompletionPrefix> expected;
    };
    // The number is the byte offset at which the typed extension begins. In "*.exr, !*.ex" the
    // last term's "!" is at 7, "*" at 8 and "." at 9, so "ex" starts at 10. Only the last term
    // counts, and nothing is offered when it is more than a plain extension: a blank after the
    // word, a second dot, a "+" or another wildcard.
    const Case cases[] = {
        {"*.ex", CompletionPrefix{2, "ex"}},
        {".ex", CompletionPrefix{1, "ex"}},
        {"ex", CompletionPrefix{0, "ex"}},
        {"*.exr, !*.ex", CompletionPrefix{10, "ex"}},
        {"a,  !.t_x-2", CompletionPrefix{6, "t_x-2"}},
        {"", CompletionPrefix{0, ""}},
        {"*.exr,", CompletionPrefix{6, ""}},
        {"*.", CompletionPrefix{2, ""}},
        {"word ", std::nullopt},
        {"*.tar.gz", std::nullopt},
        {"c++", std::nullopt},
        {"shot_*", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(completion_prefix(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quill
