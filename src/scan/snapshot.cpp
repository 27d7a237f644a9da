#include "scan/snapshot.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "base/path.hpp"
#include "platform/replace_file.hpp"

namespace quill {
namespace {

// Joins the names of a ChangeItem's path.
constexpr char kChangePathSeparator = '/';

// The texts a failed read reports (beside the system's own I/O errors).
constexpr std::string_view kNotASnapshot = "not a Quillaton snapshot";
constexpr std::string_view kCorruptSnapshot = "corrupt snapshot";
constexpr std::string_view kSnapshotEndOfFile = "unexpected end of file";

constexpr std::size_t kBufferSize = 1 << 20;  // 1 MiB, both ways

// Most children room is made for before they are read; larger folders grow.
constexpr std::uint64_t kMaxReserve = 65536;

// Smallest encoding of a node: a file with an empty name.
constexpr std::uint64_t kMinNodeBytes = 4 + 8 + 8 + 1;

std::unexpected<Error> system_error(int code) {
    return fail(std::system_category().message(code));
}

// ---------------------------------------------------------------- writing --

class SnapshotWriter {
public:
    explicit SnapshotWriter(std::FILE* file) : file_(file), buffer_(new char[kBufferSize]) {}

    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0 && error_ == 0) {
            const std::size_t n = std::min(kBufferSize - used_, size);
            std::memcpy(buffer_.get() + used_, p, n);
            used_ += n;
            p += n;
            size -= n;
            if (used_ == kBufferSize) flush_buffer();
        }
    }

    template <class T>
    void integer(T value) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        U v = static_cast<U>(value);
        char out[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out[i] = static_cast<char>(v & 0xFF);
            v = static_cast<U>(v >> 8);
        }
        bytes(out, sizeof(T));
    }

    void text(std::string_view s) {
        integer(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }

    // Name, size, newest time and kind; a folder adds its child count.
    void write_snapshot_node(const ScanNode& node) {
        text(node.name);
        integer(node.size);
        integer(node.newest);
        integer(static_cast<std::uint8_t>(node.is_dir ? 1 : 0));
        if (node.is_dir) integer(static_cast<std::uint32_t>(node.children.size()));
    }

    // Ends with the buffer written out; 0 or the first system error.
    int finish() {
        flush_buffer();
        return error_;
    }

    int error() const { return error_; }

private:
    void flush_buffer() {
        if (error_ == 0 && used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) {
            error_ = errno != 0 ? errno : EIO;
        }
        used_ = 0;
    }

    std::FILE* file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// Visits a tree in pre-order without recursion: `visit(node, depth)` with
// the root at depth 1; a false return ends the walk and is passed on.
template <class Visit>
bool walk_preorder(const ScanNode& tree, Visit&& visit) {
    struct Step {
        const ScanNode* folder;
        std::size_t next;
    };
    if (!visit(tree, std::uint32_t{1})) return false;
    if (!tree.is_dir) return true;
    std::vector<Step> stack{{&tree, 0}};
    while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next == top.folder->children.size()) {
            stack.pop_back();
            continue;
        }
        const ScanNode& child = top.folder->children[top.next++];
        if (!visit(child, static_cast<std::uint32_t>(stack.size() + 1))) return false;
        if (child.is_dir) stack.push_back({&child, 0});
    }
    return true;
}

// Refuses, before any byte is written, a tree the reader would take for a
// damaged file.
Result<void> check_writable(std::string_view root, const ScanNode& tree) {
    if (root.size() > kSnapshotMaxName) return fail("the scanned path is too long for a snapshot");
    std::string_view problem;
    walk_preorder(tree, [&](const ScanNode& node, std::uint32_t depth) {
        if (node.name.size() > kSnapshotMaxName) {
            problem = "a name is too long for a snapshot";
        } else if (node.is_dir && depth > kSnapshotMaxDepth) {
            problem = "the folders are nested too deeply for a snapshot";
        } else if (node.children.size() > UINT32_MAX) {
            problem = "a folder holds too many entries for a snapshot";
        }
        return problem.empty();
    });
    if (!problem.empty()) return fail(std::string(problem));
    return {};
}

void write_tree(SnapshotWriter& out, const ScanNode& tree) {
    walk_preorder(tree, [&](const ScanNode& node, std::uint32_t) {
        out.write_snapshot_node(node);
        return out.error() == 0;
    });
}

std::int64_t now_unix_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- reading --

enum class ReadFault { none, end_of_file, corrupt, system };

class SnapshotReader {
public:
    SnapshotReader(std::FILE* file, std::optional<std::uint64_t> file_size)
        : file_(file), file_size_(file_size), buffer_(kBufferSize) {}

    ReadFault fault() const { return fault_; }
    int system_code() const { return code_; }

    // Bytes the file still holds beyond what was read; 0 when not known.
    std::uint64_t remaining() const {
        if (!file_size_ || *file_size_ < consumed_) return 0;
        return *file_size_ - consumed_;
    }

    bool bytes(void* out, std::size_t size) {
        auto* p = static_cast<char*>(out);
        while (size > 0) {
            if (pos_ == end_ && !refill()) return false;
            const std::size_t n = std::min(size, end_ - pos_);
            std::memcpy(p, buffer_.data() + pos_, n);
            pos_ += n;
            consumed_ += n;
            p += n;
            size -= n;
        }
        return true;
    }

    template <class T>
    bool integer(T& value) {
        static_assert(std::is_integral_v<T>);
        unsigned char in[sizeof(T)];
        if (!bytes(in, sizeof(T))) return false;
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<decltype(v)>((v << 8) | in[i]);
        value = static_cast<T>(v);
        return true;
    }

    // A u32 length (at most 65,536) and that many bytes, kept as they are.
    bool read_snapshot_string(std::string& out) {
        std::uint32_t length = 0;
        if (!integer(length)) return false;
        if (length > kSnapshotMaxName) return corrupt();
        // Never allocate for bytes the file cannot hold.
        if (file_size_ && length > remaining()) {
            consumed_ = *file_size_;
            return end_of_file();
        }
        out.resize(length);
        return bytes(out.data(), length);
    }

    // One node's own fields; a folder's child count goes to `child_count`.
    bool read_snapshot_node(ScanNode& node, std::uint32_t& child_count, bool is_root) {
        if (!read_snapshot_string(node.name)) return false;
        if (!(is_root ? acceptable_root_name(node.name) : acceptable_child_name(node.name))) return corrupt();
        std::uint8_t kind = 0;
        if (!integer(node.size) || !integer(node.newest) || !integer(kind)) return false;
        node.is_dir = kind == 1;
        child_count = 0;
        if (node.is_dir) return integer(child_count);
        node.files = 1;
        return true;
    }

    bool corrupt() {
        fault_ = ReadFault::corrupt;
        return false;
    }

private:
    // A child's name must name one entry of its folder, so that a path
    // joined from the names can never leave the tree.
    static bool acceptable_child_name(std::string_view name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
    }
    // The root's name is the display name of the scanned path ("/" for the
    // system root), so only a NUL is refused.
    static bool acceptable_root_name(std::string_view name) {
        return name.find('\0') == std::string_view::npos;
    }

    bool end_of_file() {
        fault_ = ReadFault::end_of_file;
        return false;
    }

    bool refill() {
        pos_ = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (end_ > 0) return true;
        if (std::ferror(file_)) {
            fault_ = ReadFault::system;
            code_ = errno != 0 ? errno : EIO;
            return false;
        }
        return end_of_file();
    }

    std::FILE* file_;
    std::optional<std::uint64_t> file_size_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
    ReadFault fault_ = ReadFault::none;
    int code_ = 0;
};

// Reads the tree in pre-order with an explicit stack. Room for children is
// reserved only as far as the unread bytes can hold them, counted over every
// open folder together, so a made-up child count costs nothing.
bool read_tree(SnapshotReader& in, ScanNode& root) {
    struct Open {
        ScanNode node;
        std::uint32_t left;      // children still to read
        std::uint32_t reserved;  // slots reserved and not yet filled
    };
    std::uint64_t reserved_total = 0;
    std::vector<Open> stack;

    auto open_folder = [&](ScanNode&& node, std::uint32_t count) -> bool {
        if (stack.size() + 1 > kSnapshotMaxDepth) return in.corrupt();
        const std::uint64_t can_hold = in.remaining() / kMinNodeBytes;
        const std::uint64_t budget = can_hold > reserved_total ? can_hold - reserved_total : 0;
        const auto reserve =
            static_cast<std::uint32_t>(std::min<std::uint64_t>({count, budget, kMaxReserve}));
        node.children.reserve(reserve);
        reserved_total += reserve;
        stack.push_back(Open{std::move(node), count, reserve});
        return true;
    };

    {
        ScanNode node;
        std::uint32_t count = 0;
        if (!in.read_snapshot_node(node, count, true)) return false;
        if (!node.is_dir) {
            root = std::move(node);
            return true;
        }
        if (!open_folder(std::move(node), count)) return false;
    }

    while (true) {
        Open& top = stack.back();
        if (top.left == 0) {
            ScanNode done = std::move(top.node);
            stack.pop_back();
            if (stack.empty()) {
                root = std::move(done);
                return true;
            }
            Open& parent = stack.back();
            if (parent.reserved > 0) {
                --parent.reserved;
                --reserved_total;
            }
            parent.node.files += done.files;
            parent.node.children.push_back(std::move(done));
            continue;
        }
        --top.left;
        ScanNode child;
        std::uint32_t count = 0;
        if (!in.read_snapshot_node(child, count, false)) return false;
        if (child.is_dir) {
            if (!open_folder(std::move(child), count)) return false;
            continue;
        }
        if (top.reserved > 0) {
            --top.reserved;
            --reserved_total;
        }
        top.node.files += 1;
        top.node.children.push_back(std::move(child));
    }
}

std::unexpected<Error> read_failure(const SnapshotReader& in) {
    switch (in.fault()) {
        case ReadFault::corrupt: return fail(std::string(kCorruptSnapshot));
        case ReadFault::system: return system_error(in.system_code());
        case ReadFault::end_of_file:
        case ReadFault::none: break;
    }
    return fail(std::string(kSnapshotEndOfFile));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// ------------------------------------------------------------- comparing --

std::uint64_t size_change(const ChangeItem& item) {
    return item.new_size > item.old_size ? item.new_size - item.old_size : item.old_size - item.new_size;
}

// A size as a ChangeTree's old size; sizes beyond the signed range (only a
// damaged file holds them) stay positive so they never read as "new".
std::int64_t old_size_of(const ScanNode& node) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(node.size, INT64_MAX));
}

// A ChangeTree for a whole new subtree: every node -1.
ChangeTree new_change_tree(const ScanNode& node) {
    ChangeTree out;
    out.old_size = -1;
    out.children.reserve(node.children.size());
    for (const ScanNode& child : node.children) out.children.push_back(new_change_tree(child));
    return out;
}

void push_name(std::string& path_text, std::string_view name) {
    if (!path_text.empty()) path_text.push_back(kChangePathSeparator);
    path_text.append(name);
}

std::string joined(std::string_view path_text, std::string_view name) {
    std::string out(path_text);
    push_name(out, name);
    return out;
}

}  // namespace

namespace {

// The working folder, for roots given relative to it; empty when unknown.
std::string working_folder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

}  // namespace

Result<void> write_snapshot(const std::string& file, std::string_view given_root, const ScanNode& tree) {
    // The root is kept absolute, so the snapshot matches its folder however
    // that folder is named later.
    const std::string root = given_root.empty() ? std::string() : absolute(given_root, working_folder());
    if (auto ok = check_writable(root, tree); !ok) return ok;
    // Saving through a symbolic link replaces the file it points to, as
    // writing in place would, and leaves the link itself alone.
    auto saved = platform::replace_file(file, [&](std::FILE* out) -> std::error_code {
        std::setvbuf(out, nullptr, _IONBF, 0);
        SnapshotWriter writer(out);
        writer.bytes(kSnapshotMagic.data(), kSnapshotMagic.size());
        writer.text(root);
        writer.integer(now_unix_seconds());
        write_tree(writer, tree);
        if (const int code = writer.finish(); code != 0) return {code, std::system_category()};
        return {};
    });
    if (!saved) return fail(saved.error().text(file));
    return {};
}

Result<Snapshot> read_snapshot(const std::string& file) {
    errno = 0;
    FileHandle handle(std::fopen(file.c_str(), "rb"));
    if (!handle) return system_error(errno != 0 ? errno : EIO);
    std::setvbuf(handle.get(), nullptr, _IONBF, 0);

    std::optional<std::uint64_t> size;
    {
        std::error_code code;
        const auto status = std::filesystem::status(file, code);
        if (!code && std::filesystem::is_regular_file(status)) {
            const auto n = std::filesystem::file_size(file, code);
            if (!code) size = n;
        }
    }

    SnapshotReader in(handle.get(), size);
    char magic[8];
    if (!in.bytes(magic, sizeof magic)) return read_failure(in);
    if (std::string_view(magic, sizeof magic) != kSnapshotMagic) return fail(std::string(kNotASnapshot));

    Snapshot snap;
    if (!in.read_snapshot_string(snap.root)) return read_failure(in);
    if (snap.root.find('\0') != std::string::npos) return fail(std::string(kCorruptSnapshot));
    if (!in.integer(snap.time_saved)) return read_failure(in);
    if (!read_tree(in, snap.tree)) return read_failure(in);
    return snap;
}

namespace {

// One step of the comparison: the current node `current` against its
// snapshot counterpart (nullptr when there is none). `path` and `path_text`
// name `current`; both are restored before returning. Changes found below
// are appended to `changes` in discovery order.
ChangeTree change_tree(const ScanNode& current, const ScanNode* snapshot, NodePath& path,
                       std::string& path_text, std::vector<ChangeItem>& changes) {
    if (snapshot && current.is_dir && snapshot->is_dir) {
        struct Entry {
            const ScanNode* node;
            bool matched;
        };
        std::unordered_map<std::string_view, Entry> by_name;
        by_name.reserve(snapshot->children.size());
        for (const ScanNode& child : snapshot->children) by_name.insert_or_assign(child.name, Entry{&child, false});

        ChangeTree out;
        out.old_size = old_size_of(*snapshot);
        out.children.reserve(current.children.size());
        const std::size_t text_length = path_text.size();
        for (std::size_t i = 0; i < current.children.size(); ++i) {
            const ScanNode& child = current.children[i];
            const ScanNode* counterpart = nullptr;
            if (auto it = by_name.find(child.name); it != by_name.end()) {
                counterpart = it->second.node;
                it->second.matched = true;
            }
            path.push_back(static_cast<std::uint32_t>(i));
            push_name(path_text, child.name);
            out.children.push_back(change_tree(child, counterpart, path, path_text, changes));
            path.pop_back();
            path_text.resize(text_length);
        }
        for (const ScanNode& old_child : snapshot->children) {
            if (by_name.find(old_child.name)->second.matched) continue;
            changes.push_back(ChangeItem{joined(path_text, old_child.name), std::nullopt, old_child.size, 0,
                                         old_child.is_dir});
        }
        return out;
    }

    if (snapshot && !current.is_dir && !snapshot->is_dir) {
        if (current.size != snapshot->size) {
            changes.push_back(ChangeItem{path_text, path, snapshot->size, current.size, false});
        }
        ChangeTree out;
        out.old_size = old_size_of(*snapshot);
        return out;
    }

    changes.push_back(ChangeItem{path_text, path, 0, current.size, current.is_dir});
    return new_change_tree(current);
}

}  // namespace

std::pair<ChangeTree, std::vector<ChangeItem>> snapshot_changes(const ScanNode& current,
                                                                const ScanNode& snapshot) {
    NodePath path;
    std::string path_text;
    std::vector<ChangeItem> changes;
    ChangeTree tree = change_tree(current, &snapshot, path, path_text, changes);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ChangeItem& a, const ChangeItem& b) { return size_change(a) > size_change(b); });
    return {std::move(tree), std::move(changes)};
}

bool snapshot_is_of(const Snapshot& snapshot, std::string_view root) {
    const std::string here = working_folder();
    return absolute(snapshot.root, here) == absolute(root, here);
}

const ChangeTree* change_at(const ChangeTree& root, std::span<const std::uint32_t> path) {
    const ChangeTree* node = &root;
    for (const std::uint32_t i : path) {
        if (i >= node->children.size()) return nullptr;
        node = &node->children[i];
    }
    return node;
}

}  // namespace quill
