#pragma once
// A folder of COUNT empty files with letter names (no numbers, so nothing
// folds into image sequences), made once under WORK and kept.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace quill::bench {

inline std::filesystem::path named_folder(const std::filesystem::path& work, std::size_t count) {
    const std::filesystem::path folder = work / ("names-" + std::to_string(count));
    if (std::filesystem::exists(folder / ".made")) return folder;
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        std::string letters;
        for (std::size_t n = i; letters.empty() || n > 0; n /= 26) letters += static_cast<char>('a' + n % 26);
        const std::string name = (folder / ("item_" + letters + (i % 3 ? ".txt" : ".png"))).string();
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    const int fd = ::open((folder / ".made").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    return folder;
}

}  // namespace quill::bench
