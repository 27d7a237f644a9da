#include "app/commands/fileops.hpp"

#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace quill {
namespace {

std::string count_text(std::size_t n) { return n == 1 ? std::string("1 item") : fmt::format("{} items", n); }

std::string parent_text(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

std::string job_title(const std::vector<UndoRecord>& records) {
    std::size_t moved = 0, created = 0, recycled = 0;
    bool renames = true;
    for (const auto& r : records) {
        switch (r.kind) {
            case UndoRecord::Kind::Moved:
                ++moved;
                if (parent_text(r.old_path) != parent_text(r.new_path)) renames = false;
                break;
            case UndoRecord::Kind::Created: ++created; break;
            case UndoRecord::Kind::Recycled: ++recycled; break;
        }
    }
    if (moved) return renames && moved == records.size() ? "Rename" : "Move of " + count_text(moved);
    if (created) return records.size() == 1 ? "New Item" : "Copy of " + count_text(created);
    if (recycled) return "Delete of " + count_text(recycled);
    return "Last Change";
}

ClashAnswer wait_for_answer(Receiver<ClashAnswer>& reply, std::chrono::milliseconds poll) {
    for (;;) {
        if (auto a = reply.try_recv()) return *a;
        if (reply.disconnected()) return ClashAnswer::Stop;
        std::this_thread::sleep_for(poll);
    }
}

RenameState rename_state_for(std::string path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    std::string name = p == "/" ? std::string() : std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    return RenameState{std::move(path), utf8_lossy(name), std::nullopt, true};
}

void Ops::push_undo(UndoEntry entry) {
    redo.clear();
    while (undo.size() >= kUndoLimit) undo.pop_front();
    undo.push_back(std::move(entry));
}

}  // namespace quill
