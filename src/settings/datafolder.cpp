#include "settings/datafolder.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "base/path.hpp"
#include "platform/folders.hpp"
#include "platform/part_journal.hpp"
#include "platform/replace_file.hpp"

namespace quill {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramFolder = "Quillaton";
constexpr const char* kEarlierFolder = "vornik";

std::unexpected<Error> io_failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return fail(fmt::format("Couldn't {} {}: {}", what, path.native(), ec.message()));
}

}  // namespace

std::optional<std::string> app_data_dir() {
    auto roaming = platform::roaming_app_data_folder();
    if (!roaming) return std::nullopt;
    return join(*roaming, kProgramFolder);
}

std::optional<std::string> storage_folder() {
    auto program = app_data_dir();
    if (!program) return std::nullopt;
    return join(*program, "data");
}

Result<void> copy_dir_recursive(const std::string& source, const std::string& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return io_failure("create", target, ec);
    fs::directory_iterator it(source, ec);
    if (ec) return io_failure("list", source, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& from = it->path();
        const fs::path to = fs::path(target) / from.filename();
        fs::file_status st = it->symlink_status(ec);
        if (ec) return io_failure("read", from, ec);
        if (fs::is_directory(st)) {
            if (auto r = copy_dir_recursive(from.native(), to.native()); !r) return r;
        } else if (fs::is_symlink(st)) {
            // A link is carried over as the same link: its target may be
            // missing, or lie outside the folder.
            fs::file_status existing = fs::symlink_status(to, ec);
            if (fs::exists(existing) && !fs::is_directory(existing)) fs::remove(to, ec);
            ec.clear();
            fs::copy_symlink(from, to, ec);
            if (ec) return io_failure("copy", from, ec);
        } else {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
            if (ec) return io_failure("copy", from, ec);
        }
    }
    if (ec) return io_failure("list", source, ec);
    return {};
}

void remove_stale_saves() {
    for (const auto& folder : {app_data_dir(), storage_folder()})
        if (folder) platform::remove_stale_part_files(*folder);
}

void sweep_abandoned_copies() {
    auto data = storage_folder();
    if (!data) return;
    const std::string journals = join(*data, "part-folders");
    platform::sweep_part_file_journals(journals);
    platform::start_part_file_journal(journals);
}

void migrate_app_folder() {
    auto roaming = platform::roaming_app_data_folder();
    if (!roaming) return;
    const std::string current = join(*roaming, kProgramFolder);
    std::error_code ec;
    // Anything at the program folder's name, of whatever kind, stops the
    // carry-over; so does an entry whose kind cannot be read.
    if (fs::symlink_status(current, ec).type() != fs::file_type::not_found) return;
    const std::string earlier = join(*roaming, kEarlierFolder);
    if (!fs::is_directory(fs::status(earlier, ec))) return;
    const std::string temporary = join(*roaming, fmt::format(".{}-migrating", kProgramFolder));
    fs::remove_all(temporary, ec);
    if (!copy_dir_recursive(earlier, temporary)) {
        fs::remove_all(temporary, ec);
        return;
    }
    // Only a whole copy takes the program folder's name; a failed rename
    // leaves the copy for the next start to remove and make again.
    fs::rename(temporary, current, ec);
}

}  // namespace quill
