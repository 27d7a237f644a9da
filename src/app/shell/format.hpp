#pragma once
// The texts every panel shows for byte counts, item counts, times, durations
// and names. None of these fails; each returns a new text. Size texts follow
// the process-wide size-unit choice of base/units.hpp (Binary at start).
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text.hpp"   // group_thousands, count_text
#include "base/units.hpp"  // format_size

namespace quill {

struct ServerPath;

// A sign ("+" for zero and up, the minus sign U+2212 below zero) followed
// directly by format_size of the magnitude.
std::string format_size_delta(std::int64_t delta);

// Local date and time "%Y-%m-%d %H:%M" of Unix seconds; empty text outside
// the years -262,143 to 262,142.
std::string format_local_time(std::int64_t unix_seconds);

// Whole seconds as "{} s" (below a minute), "{} min {:02} s" (below an hour)
// or "{} h {:02} min".
std::string duration_text(std::uint64_t seconds);

// A path for display: invalid UTF-8 replaced by U+FFFD. Display only: an
// operation keeps working on the original bytes.
std::string path_lossy_string(std::string_view path);
// The same for a path object (taken only as exactly that type, so a text
// argument of any kind goes to the form above).
template <class P>
    requires std::same_as<P, std::filesystem::path>
std::string path_lossy_string(const P& path) {
    return path_lossy_string(std::string_view(path.native()));
}

// The last component's name without its last extension ("archive.tar.gz" ->
// "archive.tar", ".profile" stays), or the whole path text when it has no
// final name ("/", ".", ".."); invalid UTF-8 shown as U+FFFD.
std::string file_name_text(std::string_view path);

// "{} on {}": the server folder's last name ("/" for the root or an empty
// path) and the server's host.
std::string server_folder_label(std::string_view host, std::string_view path);
std::string server_folder_label(const ServerPath& server, std::string_view path);

// A name as a terminal or a one-line text shows it: a C0 control is
// written as its picture (a line break as "\u240A", a tab as "\u2409"), DEL as
// "\u2421" and a C1 control as "\u2426", forms no one types, so "a\nb" and
// a name holding a backslash and an n never look alike; invalid UTF-8 is
// shown as U+FFFD, and everything else (a backslash too) is kept as it is,
// so a name without such characters comes back unchanged.
std::string escape_control_chars(std::string_view name);

}  // namespace quill
