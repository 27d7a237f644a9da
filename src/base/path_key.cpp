#include "base/path_key.hpp"

#include <algorithm>

#include "base/path.hpp"

namespace quill {

std::string path_key(std::string_view path) {
    // A server address keeps the two slashes after its scheme: it is never
    // the local relative path the folded form would spell.
    const std::size_t scheme = scheme_length(path);
    std::size_t i = scheme;
    std::string key(path.substr(0, scheme));
    key.reserve(path.size());
    while (i < path.size()) {
        if (path[i] == '/') {
            if (key.empty() || key.back() != '/') key.push_back('/');
            ++i;
            continue;
        }
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        // "." after the start names the folder it is in.
        if (part != "." || i == 0) key.append(part);
        i = end;
    }
    while (key.size() > std::max<std::size_t>(1, scheme) && key.back() == '/') key.pop_back();
    return key;
}

bool path_covers(std::string_view root, std::string_view path) {
    const std::string r = path_key(root), p = path_key(path);
    if (r.empty() || p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
    return p.size() == r.size() || r.back() == '/' || p[r.size()] == '/';
}

int path_order(std::string_view a, std::string_view b) { return key_order(path_key(a), path_key(b)); }

int key_order(std::string_view x, std::string_view y) {
    std::size_t i = 0;
    for (;; ++i) {
        const bool x_end = i == x.size(), y_end = i == y.size();
        if (x_end || y_end) return x_end && y_end ? 0 : (x_end ? -1 : 1);
        if (x[i] == y[i]) continue;
        // A separator ends a component: the shorter component sorts first.
        if (x[i] == '/') return -1;
        if (y[i] == '/') return 1;
        return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]) ? -1 : 1;
    }
}

}  // namespace quill
