#pragma once
// FTP listing lines and what they say of an item: the machine format of
// MLSD and MLST, and the Unix-style and DOS-style lines of LIST.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

struct FtpRecord {
    // Special: a FIFO, socket or device, as the server's listing names it.
    enum class Type : std::uint8_t { File, Folder, Link, Special };
    std::string name;  // as the line gives it; some servers give a path
    Type type = Type::File;
    std::string target;            // a link's target, when the line names it
    bool names_the_folder = false;  // the listed folder itself or its parent (cdir, pdir)
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970 UTC; 0 when the line has none
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::uint32_t mode = 0;  // the nine permission flags, owner's highest
    bool operator==(const FtpRecord&) const = default;
};

// "type=file;size=12;modify=20240101120000; name" (facts in any case).
std::optional<FtpRecord> parse_machine_line(std::string_view line);
// "drwxr-xr-x 2 1000 1000 4096 Dec 27 09:00 name". `now` chooses the year
// of a line that gives a time of day instead of one.
std::optional<FtpRecord> parse_unix_line(std::string_view line, std::time_t now);
// "12-27-24  09:00AM  <DIR>  name" or "… 1,234 name".
std::optional<FtpRecord> parse_dos_line(std::string_view line);
// A LIST line, Unix-style first, else DOS-style.
std::optional<FtpRecord> parse_list_line(std::string_view line, std::time_t now);

// The record's facts: permissions none when no flag is set.
RemoteMeta ftp_meta(const FtpRecord& record);

// The part of a record's name after its last "/" (empty when it ends with one).
std::string_view last_component(std::string_view name);

// Seconds since 1970 UTC of a calendar date and time (any year).
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second);
// "YYYYMMDDHHMMSS" with an optional fraction, read as UTC; none when it isn't one.
std::optional<std::int64_t> parse_ftp_time(std::string_view text);
// The UTC date and time as "YYYYMMDDHHMMSS"; none for a year outside 0–9999.
std::optional<std::string> format_ftp_time(std::int64_t seconds);

}  // namespace quill
