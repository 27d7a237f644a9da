#pragma once
// A local file as the sink of a download or the source of an upload, for
// the SFTP tests and the SFTP benchmark.
#include <filesystem>
#include <fstream>

#include "fsys/remote/mod/remote_fs.hpp"

namespace quill::testing {

struct FileSink final : ByteSink {
    std::ofstream out;
    explicit FileSink(const std::filesystem::path& p) : out(p, std::ios::binary) {}
    RemoteResult<void> write(std::span<const std::byte> b) override {
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!out) return remote_fail(RemoteErrorKind::Other, "the local file couldn't be written");
        return {};
    }
};

struct FileSource final : ByteSource {
    std::ifstream in;
    explicit FileSource(const std::filesystem::path& p) : in(p, std::ios::binary) {}
    RemoteResult<std::size_t> read(std::span<std::byte> b) override {
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return static_cast<std::size_t>(in.gcount());
    }
};

}  // namespace quill::testing
