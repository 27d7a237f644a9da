#pragma once
// The few sentences the previews borrow from the interface: how a size is
// written and what a failed open means. The interface installs its own
// wording once at start; until then plain fallbacks are used.
#include <cstdint>
#include <string>

namespace quill {

using SizeTextFn = std::string (*)(std::uint64_t bytes);
using OpenErrorTextFn = std::string (*)(int err);

void set_media_words(SizeTextFn size_text, OpenErrorTextFn open_error_text);
std::string media_size_text(std::uint64_t bytes);
std::string media_open_error_text(int err);

}  // namespace quill
