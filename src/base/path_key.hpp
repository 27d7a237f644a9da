#pragma once
// The one way paths are compared: component by component, "/" alone
// separating them, repeated and trailing "/" and "." components after the
// start not counting, every byte compared exactly (letter case counts).
#include <string>
#include <string_view>

namespace quill {

// The path in its compared form: "/a//./b/" gives "/a/b"; "/" stays "/";
// a server address keeps the "//" after its scheme ("sftp://h//a/" gives
// "sftp://h/a").
std::string path_key(std::string_view path);

// Whether `path` is `root` or lies inside it ("/a" covers "/a/b", never
// "/ab"). Both are compared in their path_key forms.
bool path_covers(std::string_view root, std::string_view path);

// The order of paths by their components: the first differing component
// decides by its bytes, and a path whose components all begin another
// comes first. Negative, zero or positive, as for strcmp.
int path_order(std::string_view a, std::string_view b);
// The same for two texts already in their path_key forms.
int key_order(std::string_view a, std::string_view b);

// The names the file manager's places use for the same two.
inline std::string place_key(std::string_view path) { return path_key(path); }
inline bool path_inside(std::string_view path, std::string_view root) { return path_covers(root, path); }
// Two places are the same folder: same_path("/a//b/", "/a/b") is true,
// same_path("/A", "/a") is false.
inline bool same_path(std::string_view a, std::string_view b) { return path_key(a) == path_key(b); }

}  // namespace quill
