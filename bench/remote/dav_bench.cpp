// Moves files over one WebDAV connection for bench/remote/dav_run.sh:
//
//   bench_dav_transfer get  HOST PORT USER REMOTE LOCAL
//   bench_dav_transfer put  HOST PORT USER LOCAL REMOTE
//   bench_dav_transfer tree HOST PORT USER REMOTE LOCAL
//
// "tree" copies a server folder and everything in it into a local folder.
// The password comes from QUILL_DAV_PASSWORD (never the command line, which
// every user can read) into this run's memory.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/path.hpp"
#include "fsys/dav/dav.hpp"
#include "fsys/remote/mod/secrets.hpp"

namespace {

using namespace quill;

// Writes each downloaded block to a file opened by the caller, who also closes it; the sink owns
// nothing. A short fwrite, such as on a full disk, becomes an error result instead of passing as
// success.
struct FileSink final : ByteSink {
    std::FILE* f;
    explicit FileSink(std::FILE* file) : f(file) {}
    RemoteResult<void> write(std::span<const std::byte> b) override {
        if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) return remote_fail(RemoteErrorKind::Other, "write failed");
        return {};
    }
};

// The upload counterpart of FileSink: hands out the next bytes of a file the caller opened and
// will close. At the end of the file fread gives 0, so the count returned is 0.
struct FileSource final : ByteSource {
    std::FILE* f;
    explicit FileSource(std::FILE* file) : f(file) {}
    RemoteResult<std::size_t> read(std::span<std::byte> b) override { return std::fread(b.data(), 1, b.size(), f); }
};

const ProgressFn kGo = [](std::uint64_t) { return true; };

// The local file is created or emptied before the download starts, so a failed transfer leaves
// whatever had arrived. Its folder must already exist, because fopen makes none; tree sees to that
// for the files it fetches.
bool get(DavFs& dav, const std::string& remote, const std::string& local) {
    std::FILE* f = std::fopen(local.c_str(), "wb");
    if (!f) return false;
    FileSink sink(f);
    const auto r = dav.download(remote, sink, kGo);
    std::fclose(f);
    if (!r) std::fprintf(stderr, "%s: %s\n", remote.c_str(), r.error().text.c_str());
    return bool(r);
}

// Works depth first and stops at the first failure, which passes up through every level. The local
// folder is made before the listing, so empty server folders are copied too. All levels share the
// one count in files, which takes in fetched files but not folders.
bool tree(DavFs& dav, const std::string& remote, const std::string& local, std::uint64_t& files) {
    std::filesystem::create_directories(local);
    const auto listed = dav.list(remote);
    if (!listed) {
        std::fprintf(stderr, "%s: %s\n", remote.c_str(), listed.error().text.c_str());
        return false;
    }
    for (const RemoteEntry& e : *listed) {
        const std::string from = join(remote, e.name), to = local + "/" + e.name;
        if (e.meta.is_dir ? !tree(dav, from, to, files) : !get(dav, from, to)) return false;
        if (!e.meta.is_dir) ++files;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* password = std::getenv("QUILL_DAV_PASSWORD");
    if (argc != 7 || !password) {
        std::fprintf(stderr, "usage: QUILL_DAV_PASSWORD=... %s get|put|tree HOST PORT USER FROM TO\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const ServerPath server{argv[4], argv[2], static_cast<std::uint16_t>(std::stoi(argv[3])), RemoteKind::Dav, "/"};
    // The connect call is given only the server, without a password, so the password is stored
    // under the account's text beforehand.
    remember_password(account_text(server), password);
    auto dav = dav_connect(server);
    if (!dav) {
        std::fprintf(stderr, "%s\n", dav.error().text.c_str());
        return 1;
    }
    bool ok = false;
    if (mode == "get") {
        ok = get(**dav, argv[5], argv[6]);
    } else if (mode == "put") {
        // For put the local path comes first, so argv[5] is the file read and argv[6] the remote
        // target, the reverse of get and tree. The size is passed along with the source.
        std::FILE* f = std::fopen(argv[5], "rb");
        if (!f) return 1;
        FileSource source(f);
        const auto r = (*dav)->upload(argv[6], source, std::filesystem::file_size(argv[5]), kGo);
        std::fclose(f);
        if (!r) std::fprintf(stderr, "%s\n", r.error().text.c_str());
        ok = bool(r);
    } else if (mode == "tree") {
        std::uint64_t files = 0;
        ok = tree(**dav, argv[5], argv[6], files);
        // Printed after a failure as well, and then counts the files copied before it.
        std::printf("%llu files\n", static_cast<unsigned long long>(files));
    }
    return ok ? 0 : 1;
}
