/*
 * A test builds a list of Member values with the short maker functions and hands it to
 * write_archive, which stores them in list order in one file. Names and link targets go in as
 * given, without a check. truncate_file can then shorten the result to make a damaged archive.
 */
#pragma once
// Writes small zip, 7z and tar archives with libarchive for the tests:
// files with their contents, folders, and links, under any names (also
// ones that try to leave the folder they are extracted to).
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/read_text.hpp"

namespace quill::testing {

// The makers fill this by position, so the order of name, contents and type matters. Set either
// contents or zeros, not both: the size announced for a file comes from zeros whenever that isn't
// 0.
struct Member {
    enum class Type { File, Folder, Link, HardLink, Fifo };
    std::string name;
    std::string contents;  // a file's bytes; a link's target
    Type type = Type::File;
    std::uint64_t zeros = 0;  // a file of this many zero bytes, written in steps
};

inline Member file(std::string name, std::string contents) { return {std::move(name), std::move(contents)}; }
// Keeps only the count, so a huge file costs no memory in the list.
inline Member zeros(std::string name, std::uint64_t size) {
    Member m{std::move(name), {}, Member::Type::File};
    m.zeros = size;
    return m;
}
inline Member folder(std::string name) { return {std::move(name), {}, Member::Type::Folder}; }
inline Member link(std::string name, std::string target) {
    return {std::move(name), std::move(target), Member::Type::Link};
}
// A second name for the member `target` of the same archive.
inline Member hard_link(std::string name, std::string target) {
    return {std::move(name), std::move(target), Member::Type::HardLink};
}
inline Member fifo(std::string name) { return {std::move(name), {}, Member::Type::Fifo}; }

enum class Format { Zip, SevenZip, Tar, TarGz, TarBz2 };

inline void write_archive(const std::filesystem::path& path, Format format, const std::vector<Member>& members) {
    // libarchive wants this order: format and filter first, then open, then a header followed by
    // its data for each member, and close at the end.
    archive* a = archive_write_new();
    switch (format) {
        case Format::Zip: archive_write_set_format_zip(a); break;
        case Format::SevenZip: archive_write_set_format_7zip(a); break;
        // Restricted pax writes plain ustar headers and adds pax ones only for entries that need
        // them, such as very long names.
        case Format::Tar: archive_write_set_format_pax_restricted(a); break;
        case Format::TarGz:
            archive_write_set_format_pax_restricted(a);
            archive_write_add_filter_gzip(a);
            break;
        case Format::TarBz2:
            archive_write_set_format_pax_restricted(a);
            archive_write_add_filter_bzip2(a);
            break;
    }
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        // A fixed time keeps the entries' dates the same on every run.
        archive_entry_set_mtime(e, 1600000000, 0);
        switch (m.type) {
            case Member::Type::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_perm(e, 0644);
                // The size belongs to the header, which is written ahead of the data, so it must
                // be known here.
                archive_entry_set_size(e, static_cast<la_int64_t>(m.zeros ? m.zeros : m.contents.size()));
                break;
            case Member::Type::Folder:
                archive_entry_set_filetype(e, AE_IFDIR);
                archive_entry_set_perm(e, 0755);
                break;
            case Member::Type::Link:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_perm(e, 0777);
                archive_entry_set_symlink(e, m.contents.c_str());
                break;
            case Member::Type::HardLink:
                // A hard link is a regular file entry with a link target set; size 0 says that no
                // bytes of its own follow.
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_perm(e, 0644);
                archive_entry_set_size(e, 0);
                archive_entry_set_hardlink(e, m.contents.c_str());
                break;
            case Member::Type::Fifo:
                archive_entry_set_filetype(e, AE_IFIFO);
                archive_entry_set_perm(e, 0644);
                break;
        }
        archive_write_header(a, e);
        // Only a file's contents are data. For links the same field is the target, which already
        // went out with the header.
        if (m.type == Member::Type::File && !m.contents.empty()) archive_write_data(a, m.contents.data(), m.contents.size());
        if (m.zeros) {
            // Writes 1 MiB at a time from one shared block: 2,500,000 zeros go out as 1,048,576,
            // 1,048,576 and 402,848 bytes.
            const std::string step(1 << 20, '\0');
            for (std::uint64_t left = m.zeros; left > 0;) {
                const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, step.size()));
                archive_write_data(a, step.data(), now);
                left -= now;
            }
        }
        archive_entry_free(e);
    }
    // Closing writes what ends the archive, such as a zip's central directory, so the file is
    // complete only after this.
    archive_write_close(a);
    archive_write_free(a);
}

// Cuts the file down to `keep` bytes.
inline void truncate_file(const std::filesystem::path& path, std::uintmax_t keep) {
    // A `keep` above the present size would lengthen the file with zero bytes instead.
    std::filesystem::resize_file(path, keep);
}

}  // namespace quill::testing
