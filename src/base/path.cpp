#include "base/path.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <vector>

namespace quill {

std::size_t scheme_length(std::string_view path) {
    const std::size_t sep = path.find("://");
    if (sep == std::string_view::npos || sep == 0) return 0;
    for (std::size_t i = 0; i < sep; ++i) {
        const char c = path[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return 0;
    }
    return sep + 3;
}

namespace {

// The length of the root a path begins with: 1 for "/", the whole
// "{scheme}://{authority}/" (or "{scheme}://{authority}" at the end) for a
// server address, 0 for a relative path.
std::size_t root_length(std::string_view path) {
    if (path.starts_with('/')) return 1;
    const std::size_t scheme = scheme_length(path);
    if (scheme == 0) return 0;
    const std::size_t slash = path.find('/', scheme);
    return slash == std::string_view::npos ? path.size() : slash + 1;
}

}  // namespace

std::string join(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::size_t stem_length(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

std::string_view without_trailing_slash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string_view parent(std::string_view path) {
    path = without_trailing_slash(path);
    const std::size_t root = root_length(path);
    if (path.size() <= root) return {};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view folder = without_trailing_slash(path.substr(0, slash));
    return folder.size() < root ? path.substr(0, root) : folder;
}

std::string_view folder_of(std::string_view path) {
    if (const std::string_view up = parent(path); !up.empty()) return up;
    const std::size_t root = root_length(path);
    return root > 0 ? path.substr(0, root) : std::string_view(".");
}

std::string_view name(std::string_view path) {
    path = without_trailing_slash(path);
    const std::size_t root = root_length(path);
    if (path.size() <= root) return {};
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string normal(std::string_view path) {
    const std::size_t root = root_length(path);
    std::string out(path.substr(0, root));
    if (root > 1 && out.back() != '/') out.push_back('/');
    std::vector<std::string_view> parts;
    for (std::size_t i = root; i <= path.size();) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") continue;
        // A kept ".." isn't cancelled by the next one: "a/../../b" drops a, keeps the second ".."
        // and gives "../b".
        if (part == ".." && (!parts.empty() && parts.back() != "..")) {
            parts.pop_back();
        } else if (part == ".." && root > 0) {
            continue;  // nothing above a root
        } else {
            parts.push_back(part);
        }
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back('/');
        out.append(parts[k]);
    }
    if (out.empty()) out = ".";
    return out;
}

std::string absolute(std::string_view path, std::string_view folder) {
    // With no folder to read it against, a relative path stays relative.
    if (root_length(path) > 0 || folder.empty()) return normal(path);
    return normal(join(folder, path));
}

bool equal(std::string_view a, std::string_view b) { return without_trailing_slash(a) == without_trailing_slash(b); }

bool contains(std::string_view a, std::string_view b) {
    a = without_trailing_slash(a);
    b = without_trailing_slash(b);
    // An empty text begins every b, and back() below needs at least one character.
    if (a.empty()) return b.empty();
    if (!b.starts_with(a)) return false;
    if (b.size() == a.size()) return true;
    // b is longer than a here, so the index is in range: for "/a/b" and "/a/bc" it finds 'c' at 4
    // and fails. An a of "/" already ends with the separator.
    return a.back() == '/' || b[a.size()] == '/';
}

std::string display(std::string_view path) { return utf8_lossy(path); }

}  // namespace quill
