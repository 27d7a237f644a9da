#pragma once
// Small builders for the listing tests: files of a given size in a real
// folder, the messages of a reading job run on the calling thread, and a run
// of a function as an unprivileged user (the tests run as root in CI, and
// root reads everything).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fsys/folder_reader.hpp"
#include "support/unprivileged.hpp"

namespace quill::testing {

inline void write_file(const std::filesystem::path& path, std::size_t bytes = 0) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

// Many empty files fast.
inline void make_files(const std::filesystem::path& folder, std::size_t count, const std::string& prefix = "f",
                       const std::string& suffix = "") {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string p = (folder / (prefix + std::to_string(i) + suffix)).string();
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

// Every message a job sends, run to its end here.
template <class Job>
std::vector<ListingMsg> messages_of(Job job) {
    auto [tx, rx] = make_channel<ListingMsg>();
    job(tx);
    std::vector<ListingMsg> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

inline std::size_t entry_count(const std::vector<ListingMsg>& msgs) {
    std::size_t n = 0;
    for (const auto& m : msgs) n += m.entries.size();
    return n;
}

}  // namespace quill::testing
