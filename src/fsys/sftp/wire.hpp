#pragma once
// SFTP version 3 packets: building requests and reading replies. Reading
// never trusts a length or a count from the peer: every field is checked
// against what is left of its packet.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::sftp {

enum Packet : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Setstat = 9,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Symlink = 20,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum AttrFlag : std::uint32_t {
    AttrSize = 0x01,
    AttrUidGid = 0x02,
    AttrPermissions = 0x04,
    AttrTimes = 0x08,
    AttrExtended = 0x80000000u,
};

enum OpenFlag : std::uint32_t { OpenRead = 0x01, OpenWrite = 0x02, OpenCreate = 0x08, OpenTruncate = 0x10 };

enum StatusCode : std::uint32_t { StatusOk = 0, StatusEof = 1, StatusNoSuchFile = 2, StatusPermissionDenied = 3,
                                  StatusFailure = 4 };

// "Ok", "Eof", "No such file", …; "Unknown" past the version 3 codes.
std::string_view status_name(std::uint32_t code);

struct FileAttrs {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid, gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime, mtime;
    bool operator==(const FileAttrs&) const = default;
};

struct NameRecord {
    std::string name, long_name;
    FileAttrs attrs;
};

// One reply from the server, any kind.
struct Reply {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t code = 0;             // Status
    std::string text;                   // Status message, Handle, Data, or the raw ExtendedReply body
    std::vector<NameRecord> names;      // Name
    FileAttrs attrs;                    // Attrs
    // Version: the version number and the offered extensions with their versions.
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::string>> extensions;
};

// Appends the big-endian fields of a packet body; `finish` puts the length
// and type in front.
class PacketWriter {
public:
    explicit PacketWriter(std::uint8_t type);
    PacketWriter& u8(std::uint8_t v);
    PacketWriter& u32(std::uint32_t v);
    PacketWriter& u64(std::uint64_t v);
    PacketWriter& str(std::string_view v);
    PacketWriter& attrs(const FileAttrs& a);
    std::string finish() &&;

private:
    std::string bytes_;
};

// Reads the fields of one packet body; any read past the end fails.
class PacketReader {
public:
    explicit PacketReader(std::string_view body) : rest_(body) {}
    bool u8(std::uint8_t& v);
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    bool str(std::string& v);
    bool attrs(FileAttrs& a);
    std::size_t left() const { return rest_.size(); }

private:
    std::string_view rest_;
};

// One whole packet body (type byte first, no length) to a reply; the text
// says what was wrong with it.
std::expected<Reply, std::string> decode_reply(std::string_view body);

// The four numbers of a limits answer (0 = no limit).
struct ServerLimits {
    std::uint64_t max_packet = 0, max_read = 0, max_write = 0, max_handles = 0;
    bool operator==(const ServerLimits&) const = default;
};
std::optional<ServerLimits> decode_limits(std::string_view body);

// The eleven numbers of a statvfs@openssh.com answer, in statvfs(3)'s
// terms: sizes in bytes, counts in fragments and in file slots.
struct FsStats {
    std::uint64_t block_size = 0, fragment_size = 0, blocks = 0, free_blocks = 0, available_blocks = 0;
    std::uint64_t files = 0, free_files = 0, available_files = 0, fs_id = 0, flags = 0, name_max = 0;
    bool operator==(const FsStats&) const = default;
};
std::optional<FsStats> decode_statvfs(std::string_view body);

}  // namespace quill::sftp
