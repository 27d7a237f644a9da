#pragma once
// The Custom name filter: a comma-separated list of terms with "!" exclusions,
// "*" and "?" wildcards and frame-number tokens ("#", "{frame…}", "[a-b]").
// A Pattern is compiled once and then tested, read-only, from any number of
// threads against single file names.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill {

struct FrameRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool operator==(const FrameRange&) const = default;
};

struct PatternToken {
    enum class Kind : std::uint8_t { Literal, AnyChar, AnyRun, Frame };
    Kind kind = Kind::Literal;
    std::string text;                   // Literal: never empty
    std::optional<FrameRange> range;    // Frame
    std::optional<std::uint8_t> width;  // Frame: 1 to 18

    static PatternToken literal(std::string t) { return {Kind::Literal, std::move(t), {}, {}}; }
    static PatternToken any_char() { return {Kind::AnyChar, {}, {}, {}}; }
    static PatternToken any_run() { return {Kind::AnyRun, {}, {}, {}}; }
    static PatternToken frame(std::optional<FrameRange> r, std::optional<std::uint8_t> w) {
        return {Kind::Frame, {}, r, w};
    }
    bool operator==(const PatternToken&) const = default;
};

struct PatternTerm {
    enum class Kind : std::uint8_t { Extension, Tokens };
    Kind kind = Kind::Tokens;
    std::string ext;                   // Extension
    bool whole_name = false;           // Extension: a bare word also matches the whole name
    std::vector<PatternToken> tokens;  // Tokens
    bool operator==(const PatternTerm&) const = default;
};

struct PatternError {
    std::string term;     // the offending term, trimmed, with its leading "!"
    std::string message;  // the user's text
    bool operator==(const PatternError&) const = default;
};

struct Pattern {
    std::string text;  // as typed, untrimmed
    std::vector<PatternTerm> include;
    std::vector<PatternTerm> exclude;
    bool case_sensitive = false;
    bool match_all = false;

    static std::expected<Pattern, PatternError> compile(std::string_view text, bool case_sensitive,
                                                        bool match_all);

    // True when the file name passes the filter. Never fails.
    bool matches(std::string_view name) const;
};

struct NotRange {
    bool operator==(const NotRange&) const = default;
};
// NotRange, a range, or an error message.
using FrameRangeParse = std::variant<NotRange, FrameRange, std::string>;
FrameRangeParse parse_frame_range(std::string_view text);

struct CompletionPrefix {
    std::size_t offset = 0;  // byte offset in the whole text where the prefix starts
    std::string prefix;
    bool operator==(const CompletionPrefix&) const = default;
};
// The extension being typed in the last term, for Tab completion.
std::optional<CompletionPrefix> completion_prefix(std::string_view text);

}  // namespace quill
