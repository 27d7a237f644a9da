#include "base/path_key.hpp"

namespace quill {

std::string place_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(i, end - i);
        // A "." after the start names the folder it is in.
        if (!(part == "." && !key.empty())) {
            key.append(part);
            if (end < path.size() && (key.empty() || key.back() != '/')) key.push_back('/');
        }
        i = end + 1;
        if (end == path.size()) break;
    }
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

bool path_inside(std::string_view path, std::string_view root) {
    const std::string p = place_key(path);
    const std::string r = place_key(root);
    if (r.empty() || p.compare(0, r.size(), r) != 0) return false;
    if (p.size() == r.size()) return true;
    return r.back() == '/' || p[r.size()] == '/';
}

}  // namespace quill
