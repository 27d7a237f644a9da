/*
 * Turns requests into SFTP packet bytes and received packet bodies back into structures.
 * PacketWriter appends big-endian fields to one growing string, and its length is known only when
 * finish fills it in. PacketReader is the mirror image: it holds a view of the bytes not yet read,
 * and each successful read shortens that view, so fields must be asked for in wire order. The
 * decode functions run a reader over a body and give up at the first field that doesn't fit.
 */
#include "fsys/sftp/wire.hpp"

#include <array>

namespace quill::sftp {

// The table is indexed by the code itself, so its order must follow the status numbers: 2 gives
// "No such file", while 9 and above give "Unknown".
std::string_view status_name(std::uint32_t code) {
    static constexpr std::array<std::string_view, 9> names{
        "Ok", "Eof", "No such file", "Permission denied", "Failure", "Bad message", "No connection",
        "Connection lost", "Operation unsupported"};
    return code < names.size() ? names[code] : std::string_view("Unknown");
}

// Four zero bytes hold the place of the length until finish overwrites them; the type follows at
// index 4, where the counted body begins.
PacketWriter::PacketWriter(std::uint8_t type) : bytes_(4, '\0') { bytes_.push_back(static_cast<char>(type)); }

PacketWriter& PacketWriter::u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((v >> shift) & 0xff));
    return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view v) {
    u32(static_cast<std::uint32_t>(v.size()));
    bytes_.append(v);
    return *this;
}

// Owner and group, like the two times, share one flag, so a pair with only one half set is left
// out entirely. With just size and permissions set, the flags are 0x05 and twelve bytes follow.
// The fields must keep the order that PacketReader::attrs reads them in.
PacketWriter& PacketWriter::attrs(const FileAttrs& a) {
    std::uint32_t flags = 0;
    if (a.size) flags |= AttrSize;
    if (a.uid && a.gid) flags |= AttrUidGid;
    if (a.permissions) flags |= AttrPermissions;
    if (a.atime && a.mtime) flags |= AttrTimes;
    u32(flags);
    if (flags & AttrSize) u64(*a.size);
    if (flags & AttrUidGid) u32(*a.uid).u32(*a.gid);
    if (flags & AttrPermissions) u32(*a.permissions);
    if (flags & AttrTimes) u32(*a.atime).u32(*a.mtime);
    return *this;
}

std::string PacketWriter::finish() && {
    // The length doesn't count its own four bytes: type, one u32 and the string "ab" make 15 bytes
    // here, so 11 is written.
    const auto n = static_cast<std::uint32_t>(bytes_.size() - 4);
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
    // The buffer is moved out, so a writer serves for one packet only.
    return std::move(bytes_);
}

bool PacketReader::u8(std::uint8_t& v) {
    if (rest_.empty()) return false;
    v = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return true;
}

bool PacketReader::u32(std::uint32_t& v) {
    if (rest_.size() < 4) return false;
    v = 0;
    // The cast to an unsigned byte matters where char is signed: 0x80 would otherwise widen to
    // 0xffffff80 and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(rest_[i]);
    rest_.remove_prefix(4);
    return true;
}

bool PacketReader::u64(std::uint64_t& v) {
    std::uint32_t high = 0, low = 0;
    if (!u32(high) || !u32(low)) return false;
    v = (std::uint64_t(high) << 32) | low;
    return true;
}

bool PacketReader::str(std::string& v) {
    std::uint32_t n = 0;
    // A failure here can come after the length was already consumed, so a reader isn't rewound and
    // decoding should stop.
    if (!u32(n) || n > rest_.size()) return false;
    v.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
}

bool PacketReader::attrs(FileAttrs& a) {
    a = {};
    std::uint32_t flags = 0;
    if (!u32(flags)) return false;
    if (flags & AttrSize) {
        std::uint64_t v = 0;
        if (!u64(v)) return false;
        a.size = v;
    }
    if (flags & AttrUidGid) {
        std::uint32_t u = 0, g = 0;
        if (!u32(u) || !u32(g)) return false;
        a.uid = u;
        a.gid = g;
    }
    if (flags & AttrPermissions) {
        std::uint32_t p = 0;
        if (!u32(p)) return false;
        a.permissions = p;
    }
    if (flags & AttrTimes) {
        std::uint32_t at = 0, mt = 0;
        if (!u32(at) || !u32(mt)) return false;
        a.atime = at;
        a.mtime = mt;
    }
    if (flags & AttrExtended) {
        std::uint32_t count = 0;
        if (!u32(count)) return false;
        // Each pair takes at least eight bytes: a count beyond the packet is
        // refused before anything is read.
        if (count > left() / 8) return false;
        // The extended pairs are dropped, but must still be read through, since in a name list the
        // next record starts right after them.
        std::string name, value;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!str(name) || !str(value)) return false;
    }
    return true;
}

std::expected<Reply, std::string> decode_reply(std::string_view body) {
    PacketReader in(body);
    Reply r;
    if (!in.u8(r.type)) return std::unexpected("an empty packet");
    // A version packet carries no request id, so it is handled before the id is read; r.id stays
    // 0.
    if (r.type == Version) {
        if (!in.u32(r.version)) return std::unexpected("a short version packet");
        while (in.left() > 0) {
            std::string name, data;
            if (!in.str(name) || !in.str(data)) return std::unexpected("a damaged extension list");
            r.extensions.emplace_back(std::move(name), std::move(data));
        }
        return r;
    }
    if (!in.u32(r.id)) return std::unexpected("a packet without a request id");
    switch (r.type) {
    case Status: {
        if (!in.u32(r.code)) return std::unexpected("a short status packet");
        // Some servers leave out the message and the language tag.
        std::string lang;
        if (in.left() > 0 && !in.str(r.text)) return std::unexpected("a damaged status message");
        // A damaged language tag is ignored, as the code and message are already in hand.
        if (in.left() > 0) (void)in.str(lang);
        return r;
    }
    case Handle:
    case Data:
        if (!in.str(r.text)) return std::unexpected("a truncated string");
        return r;
    case Name: {
        std::uint32_t count = 0;
        if (!in.u32(count)) return std::unexpected("a short name packet");
        // A record takes at least twelve bytes (two empty strings and the flags).
        if (count > in.left() / 12) return std::unexpected("more names than the packet holds");
        // The check above bounds this reservation by the packet's size: 120 bytes left allow at
        // most 10 records.
        r.names.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            NameRecord rec;
            if (!in.str(rec.name) || !in.str(rec.long_name) || !in.attrs(rec.attrs))
                return std::unexpected("a damaged name record");
            r.names.push_back(std::move(rec));
        }
        return r;
    }
    case Attrs:
        if (!in.attrs(r.attrs)) return std::unexpected("damaged attributes");
        return r;
    case ExtendedReply:
        // The layout depends on the request, so everything after the type and id is kept raw: a
        // 25-byte body leaves its last 20 bytes.
        r.text.assign(body.substr(body.size() - in.left()));
        return r;
    default:
        return std::unexpected("an unknown packet type " + std::to_string(r.type));
    }
}

// Expects the bare fields, without type or id. Fewer than 32 bytes give nullopt; extra bytes are
// ignored.
std::optional<ServerLimits> decode_limits(std::string_view body) {
    PacketReader in(body);
    ServerLimits l;
    if (!in.u64(l.max_packet) || !in.u64(l.max_read) || !in.u64(l.max_write) || !in.u64(l.max_handles))
        return std::nullopt;
    return l;
}

std::optional<FsStats> decode_statvfs(std::string_view body) {
    PacketReader in(body);
    FsStats f;
    // The order of this list is the wire order, eight bytes each, so 88 bytes are needed.
    for (std::uint64_t* field : {&f.block_size, &f.fragment_size, &f.blocks, &f.free_blocks, &f.available_blocks,
                                 &f.files, &f.free_files, &f.available_files, &f.fs_id, &f.flags, &f.name_max})
        if (!in.u64(*field)) return std::nullopt;
    return f;
}

}  // namespace quill::sftp
