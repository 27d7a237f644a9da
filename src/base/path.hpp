#pragma once
// Paths as byte strings: any bytes but NUL, "/" separating components.
// A path is local ("/home/a"), relative ("a/b"), or a server address
// ("sftp://user@host:22/dir") whose root is "{scheme}://{authority}/"; the
// functions here never split that root, so its two slashes survive. They
// work on the text alone: reading, checking or canonicalising a server
// address belongs to fsys/remote.
#include <string>
#include <string_view>

namespace quill {

// The length of the "{scheme}://" a server address begins with; 0 for any
// other path. scheme_length("sftp://h/a") == 7; scheme_length("/sftp://h") == 0; scheme_length("a/b") == 0
std::size_t scheme_length(std::string_view path);

// The folder and the name with one "/" between; an empty folder counts as "/".
// join("/a", "b") == "/a/b"; join("/", "b") == "/b"; join("sftp://h/x/", "y") == "sftp://h/x/y"
std::string join(std::string_view folder, std::string_view name);

// The folder the path lies in, trailing "/" ignored; empty for a root or a bare name.
// parent("/a/b/") == "/a"; parent("/a") == "/"; parent("/") == ""; parent("sftp://h/a") == "sftp://h/"
std::string_view parent(std::string_view path);

// The folder to reach the path's item through in a system call: its parent,
// the root itself for a root, "." for a bare name or an empty path.
// folder_of("/a/b") == "/a"; folder_of("/") == "/"; folder_of("b") == "."; folder_of("sftp://h/a") == "sftp://h/"
std::string_view folder_of(std::string_view path);

// The last component, trailing "/" ignored; empty for a root.
// name("/a/b.txt") == "b.txt"; name("/a/b/") == "b"; name("b") == "b"; name("sftp://h/") == ""
std::string_view name(std::string_view path);

// The extension of a name: the text after its last dot, empty when there is
// no dot or the only dot is its first or last character.
// extension("a.tar.gz") == "gz"; extension(".bashrc") == ""; extension("notes.") == ""; extension("notes") == ""
// Inline: the scan asks it of every file.
inline std::string_view extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// Where a name's stem ends, for a new name that keeps what follows (the dot
// included): at its last dot unless that is its first character, else at
// its end; unlike extension, a final dot counts.
// stem_length("a.tar.gz") == 5; stem_length(".bashrc") == 7; stem_length("notes.") == 5
std::size_t stem_length(std::string_view name);

// The path without trailing "/", except a lone "/".
// without_trailing_slash("/a/b//") == "/a/b"; without_trailing_slash("/") == "/"; without_trailing_slash("sftp://h/") == "sftp://h"
std::string_view without_trailing_slash(std::string_view path);

// The path made lexically normal: repeated "/" become one, "." goes, ".."
// takes the component before it away (above a root it stays at the root;
// a relative path keeps the ".." it can't take away), and a trailing "/"
// goes. A server address keeps its root. Links on the way aren't looked at.
// normal("/a/./b/../c//") == "/a/c"; normal("/../x") == "/x"; normal("a/../../b") == "../b"; normal("") == "."
std::string normal(std::string_view path);

// The path read against `folder` when it is relative (neither "/…" nor a
// server address), then made normal.
// absolute("b/../c", "/a") == "/a/c"; absolute("/x/./y", "/a") == "/x/y"; absolute("sftp://h/x/..", "/a") == "sftp://h/"
std::string absolute(std::string_view path, std::string_view folder);

// Whether two paths are the same text once trailing "/" is dropped, byte for
// byte (letter case counts). equal("/a/b/", "/a/b") is true; equal("/A", "/a") is false
bool equal(std::string_view a, std::string_view b);

// Whether `b` is `a` or lies below it, component by component.
// contains("/a/b", "/a/b/c") and contains("/", "/x") are true; contains("/a/b", "/a/bc") is false
bool contains(std::string_view a, std::string_view b);

// The path as the screen shows it: invalid UTF-8 becomes U+FFFD, the bytes
// themselves stay untouched wherever the path is used. display("/a/\xff") == "/a/\uFFFD"
std::string display(std::string_view path);

}  // namespace quill
