#pragma once
// The whole of a file as bytes ("" when it can't be read), for tests that
// check what was written.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quill::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quill::testing
