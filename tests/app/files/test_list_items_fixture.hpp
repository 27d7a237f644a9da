#pragma once
// A real folder for the list tests and pictures: dot files, symbolic links,
// 237 frames shot.1001.exr–shot.1240.exr with three taken out, a zip with a
// zip in it, sparse 5 GB and 1 GB folders, and a tab over it read and
// arranged by the real reader and arrangement, with the folder sizes of a
// real scan.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/files/files_state.hpp"
#include "app/files/list_items.hpp"
#include "scan/scan.hpp"
#include "../../support/temp_folder.hpp"

namespace quill::testing {

inline void put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline void sparse(const std::filesystem::path& p, std::uint64_t bytes) {
    std::filesystem::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::ftruncate(fd, static_cast<off_t>(bytes));
        ::close(fd);
    }
}

// A zip of (name, contents) pairs in memory.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out(1 << 16, '\0');
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, text] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, text.data(), text.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

inline constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

struct ListFixture {
    TempFolder temp{"quill-list-items"};
    std::string folder;
    std::unique_ptr<Tab> tab;
    FolderSizes sizes;
    ScanNode scan;

    ListFixture() {
        namespace fs = std::filesystem;
        const fs::path root = temp.path() / "shots";
        folder = root.string();
        for (int f = 1001; f <= 1240; ++f) {
            if (f == 1100 || f == 1101 || f == 1200) continue;
            put(root / ("shot." + std::to_string(f) + ".exr"), std::string(100, 'x'));
        }
        put(root / ".hidden_notes", "secret");
        put(root / "notes.txt", "hello");
        put(root / "docs" / "a.txt", "a");
        fs::create_directories(root / ".cache");
        sparse(root / "big" / "five.bin", 5 * kGiB);
        sparse(root / "small" / "one.bin", kGiB);
        fs::create_directory_symlink("docs", root / "docs_link");
        fs::create_symlink("notes.txt", root / "notes_link");
        put(root / "archive.zip", zip_of({{"inner.zip", zip_of({{"deep.txt", "d"}})}, {"readme.txt", "r"}}));

        // The real engine's scan of the folder, for the folder sizes.
        ScanProgress progress;
        auto live = std::make_shared<LiveNode>(folder);
        scan = scan_folder(folder, ScanOptions{}, progress, live);
        sizes = scan_sizes(scan, folder, folder);
        tab = read_tab(folder);
    }

    // A tab over the folder, read by the real reader and arranged by name
    // with sequences folded and hidden items left out.
    static std::unique_ptr<Tab> read_tab(const std::string& path) {
        auto t = std::make_unique<Tab>(Location::folder(path));
        auto [tx, rx] = make_channel<ListingMsg>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        read_folder_job(tx, path, *stop);
        t->reader = FolderReader(std::move(rx), stop);
        while (!t->reader->done) t->reader->poll();
        Arrangement a = group_entries(t->reader->entries(), nullptr, FSort::Name, false, false, "", FGroup::None, true);
        t->order = std::move(a.order);
        t->groups = std::move(a.groups);
        t->seq_rows = std::move(a.seq_rows);
        return t;
    }

    // The listing index of a name.
    std::uint32_t index_of(std::string_view name) const {
        const auto& e = tab->reader->entries();
        for (std::uint32_t i = 0; i < e.size(); ++i)
            if (e[i].name == name) return i;
        return UINT32_MAX;
    }
    // The display position of a name.
    std::size_t position_of(std::string_view name) const { return *tab->position_of(name); }
    const EntryList& entries() const { return tab->reader->entries(); }
};

}  // namespace quill::testing
