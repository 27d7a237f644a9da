#include "media/words.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstring>

namespace quill {
namespace {
std::atomic<SizeTextFn> g_size{nullptr};
std::atomic<OpenErrorTextFn> g_open{nullptr};
}  // namespace

void set_media_words(SizeTextFn size_text, OpenErrorTextFn open_error_text) {
    g_size.store(size_text);
    g_open.store(open_error_text);
}

std::string media_size_text(std::uint64_t bytes) {
    if (auto f = g_size.load()) return f(bytes);
    return fmt::format("{} bytes", bytes);
}

std::string media_open_error_text(int err) {
    if (auto f = g_open.load()) return f(err);
    char buf[256];
    return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace quill
