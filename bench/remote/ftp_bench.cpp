// Downloads over FTPS through the FTP client, on one connection, for
// bench/remote/ftp.sh, which times it beside curl and lftp:
//
//   bench_remote_ftp make FOLDER                 a 1 GB file and 5,000 files of 1-16 KiB
//   bench_remote_ftp get PORT CA PATH FILE       one file, anonymous, from 127.0.0.1
//   bench_remote_ftp mirror PORT CA FOLDER DEST  every file below a folder
//
// get and mirror print "Done {seconds} s".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fsys/ftp/ftp_fs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill;

// Owns its file: opened, and emptied, on construction and closed on destruction. Opening can fail
// without an exception, so callers must check open() before the first write, as fetch does.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const fs::path& p) : file_(std::fopen(p.c_str(), "wb")) {}
    ~FileSink() override {
        if (file_) std::fclose(file_);
    }
    bool open() const { return file_ != nullptr; }
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return remote_fail(RemoteErrorKind::StorageFull, "write failed");
        return {};
    }

private:
    std::FILE* file_;
};

// Both generators have fixed seeds, 7 and 11, so a repeated run with the same standard library
// makes the same data.
int make(const fs::path& folder) {
    fs::create_directories(folder / "small");
    {
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(7);
        for (auto& c : block) c = static_cast<char>(random());
        std::ofstream big(folder / "big.bin", std::ios::binary);
        for (int i = 0; i < 1024; ++i) {
            // Flipping the lowest bit of one more byte each round makes every block differ from
            // the one before, without generating 1 GiB of random bytes. The 1,024 rounds of 1 MiB
            // come to 1,073,741,824 bytes.
            block[static_cast<std::size_t>(i)] ^= 1;
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(1024, 16384);
    // As long as the largest size drawn, so substr always has enough to cut from.
    const std::string filler(16384, 'q');
    for (int i = 0; i < 5000; ++i) {
        // Puts 100 files in each of 50 folders: file 1234 becomes small/d12/f1234.dat, and the
        // last is d49/f4999.dat.
        const fs::path sub = folder / "small" / fmt::format("d{:02}", i / 100);
        fs::create_directories(sub);
        std::ofstream(sub / fmt::format("f{:04}.dat", i), std::ios::binary) << filler.substr(0, static_cast<std::size_t>(size(random)));
    }
    return 0;
}

// Gives null when the connection fails, with the reason already printed, so main only has to
// return. The authority is named before connecting. The user is empty and the host is always the
// local machine.
std::shared_ptr<FtpFs> open_server(const char* port, const char* ca) {
    trust_test_authority_for_ftp(ca);
    auto fs = ftp_connect(ServerPath{"", "127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), RemoteKind::Ftps, "/"});
    if (!fs) {
        std::fprintf(stderr, "couldn't connect: %s\n", fs.error().text.c_str());
        return nullptr;
    }
    return *fs;
}

// The sink closes the file when this returns, after a failed download too, so the final flush to
// disk falls inside the time main measures.
bool fetch(FtpFs& fs, const std::string& path, const fs::path& to) {
    FileSink sink(to);
    if (!sink.open()) return false;
    auto done = fs.download(path, sink, [](std::uint64_t) { return true; });
    if (!done) std::fprintf(stderr, "%s: %s\n", path.c_str(), done.error().text.c_str());
    return done.has_value();
}

// Copies one folder after another over the single connection and gives up at the first failure.
// The local folder is made only once the listing has succeeded, and before the files in it are
// opened.
bool mirror(FtpFs& fs, const std::string& folder, const fs::path& to) {
    auto listed = fs.list(folder);
    if (!listed) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), listed.error().text.c_str());
        return false;
    }
    fs::create_directories(to);
    for (const RemoteEntry& e : *listed) {
        const std::string path = folder + "/" + e.name;
        // Links are neither followed nor copied; one pointing at a parent folder could otherwise
        // keep the recursion going.
        if (e.meta.is_link) continue;
        if (!(e.meta.is_dir ? mirror(fs, path, to / e.name) : fetch(fs, path, to / e.name))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 3) return make(argv[2]);
    if ((mode == "get" || mode == "mirror") && argc == 6) {
        // The clock starts before the connection is made, so the printed seconds include
        // connecting as well as the transfer. A failed run returns without printing a "Done" line.
        const auto started = std::chrono::steady_clock::now();
        auto fs = open_server(argv[2], argv[3]);
        if (!fs) return 1;
        const bool ok = mode == "get" ? fetch(*fs, argv[4], argv[5]) : mirror(*fs, argv[4], argv[5]);
        if (!ok) return 1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("Done %.3f s\n", s);
        return 0;
    }
    std::fprintf(stderr, "usage: bench_remote_ftp make FOLDER | get PORT CA PATH FILE | mirror PORT CA FOLDER DEST\n");
    return 2;
}
