#pragma once
// How paths compare: component by component, so that repeated and trailing
// "/" and "." components after the start make no difference, while every
// byte of a name counts (letter case, and "\" which is part of a name here).
#include <string>
#include <string_view>

namespace quill {

// The path in the form paths compare by ("/" itself stays "/").
std::string place_key(std::string_view path);

// True when `path` is `root` or lies below it ("/a/bc" is not inside "/a/b").
bool path_inside(std::string_view path, std::string_view root);

}  // namespace quill
