/*
 * Turns the platform's mounted volumes into the drive list and delivers it, with the Linux
 * distributions, as one message through a channel. The other functions work on a list already
 * received: one estimates the bytes in use on a drive, one filters out network drives.
 */
#include "scan/drives.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "platform/drives.hpp"

namespace quill {

namespace {

// "/mnt/./data/" becomes "/mnt/data", while "/" keeps its only character. The work is purely on
// the text, so symbolic links are not resolved.
std::string comparable_root(std::string_view path) {
    std::string text = std::filesystem::path(std::string(path)).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::vector<Drive> list_drives() {
    std::vector<Drive> drives;
    for (auto& volume : platform::mounted_volumes())
        drives.push_back(Drive{std::move(volume.root), std::move(volume.label), volume.total, volume.free,
                               volume.is_remote});
    return drives;
}

std::vector<std::string> wsl_distributions() {
    auto paths = platform::linux_distributions();
    std::sort(paths.begin(), paths.end(), lowercase_text_less);
    return paths;
}

bool lowercase_text_less(std::string_view a, std::string_view b) {
    // std::string compares as unsigned bytes, a prefix first.
    return unicode_lower(a) < unicode_lower(b);
}

namespace {

// The body of the listing thread: lists and sends one message; a send that
// nobody waits for any more is ignored.
void drive_list_job(Sender<DriveList> sender) {
    DriveList list;
    list.drives = list_drives();
    list.wsl = wsl_distributions();
    sender.send(std::move(list));
}

}  // namespace

Receiver<DriveList> start_drive_listing() {
    auto [tx, rx] = make_channel<DriveList>();
    try {
        // The lambda copies `tx`, so the handler below still has a sender to use if the thread
        // fails to start.
        spawn_detached("vornik-drives", [tx] { drive_list_job(tx); });
    } catch (const std::system_error&) {
        drive_list_job(std::move(tx));  // bounded by the per-drive time limit
    }
    return std::move(rx);
}

std::optional<std::uint64_t> whole_drive_estimate(std::span<const Drive> drives, std::string_view path) {
    const std::string wanted = comparable_root(path);
    for (const Drive& drive : drives) {
        // Only a path that is itself a drive's root matches. With total 500 and free 120 the
        // answer is 380; the test keeps the unsigned subtraction from wrapping when free exceeds
        // total.
        if (comparable_root(drive.root) == wanted) return drive.total > drive.free ? drive.total - drive.free : 0;
    }
    return std::nullopt;
}

std::vector<Drive> local_drives(const std::vector<Drive>& drives) {
    std::vector<Drive> local;
    for (const Drive& d : drives)
        if (!d.is_remote) local.push_back(d);
    return local;
}

}  // namespace quill
