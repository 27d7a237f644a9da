// FTP listing lines, item facts, times and the error rules, as tables.
#include <gtest/gtest.h>

#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/ftp/listing.hpp"

namespace quill {
namespace {

using Type = FtpRecord::Type;
constexpr std::time_t kNow = 1798372800;  // 2026-12-27 12:00:00 UTC

// A record of nullopt means the parser must refuse the line. Otherwise the parsed record has to
// equal this one as a whole.
struct LineCase {
    const char* line;
    std::optional<FtpRecord> record;
};

// Owner and group default to nullopt, which stands for a line that gives no usable number, so 0
// stays free to mean a real uid or gid of 0. `self` marks an entry that names the listed folder or
// its parent instead of something inside it.
FtpRecord rec(std::string name, Type type, std::uint64_t size, std::int64_t modified, std::uint32_t mode,
              std::optional<std::uint32_t> uid = std::nullopt, std::optional<std::uint32_t> gid = std::nullopt,
              std::string target = {}, bool self = false) {
    FtpRecord r;
    r.name = std::move(name);
    r.type = type;
    r.size = size;
    r.modified = modified;
    r.mode = mode;
    r.uid = uid;
    r.gid = gid;
    r.target = std::move(target);
    r.names_the_folder = self;
    return r;
}

TEST(FtpListing, MachineLines) {
    // The name begins after the space that ends the facts and keeps its own spaces, and fact names
    // match in either case. Missing facts get defaults: File for the type, 0777 for the mode, 0
    // for size and time. A mode needs three or four octal digits and loses its special bits, so
    // 4755 becomes 0755, while 75, 07555 and abc refuse the line. A bad gid just leaves the group
    // unset.
    const LineCase cases[] = {
        {"type=file;size=1234;modify=20240102030405; a b.txt",
         rec("a b.txt", Type::File, 1234, utc_seconds(2024, 1, 2, 3, 4, 5), 0777)},
        {"Type=DIR;Modify=20240102030405.123;UNIX.mode=0755;UNIX.owner=1000;UNIX.group=100; sub",
         rec("sub", Type::Folder, 0, utc_seconds(2024, 1, 2, 3, 4, 5), 0755, 1000, 100)},
        {"type=file;unix.mode=4755;unix.uid=0;unix.gid=x; suid", rec("suid", Type::File, 0, 0, 0755, 0)},
        {"type=cdir;unix.mode=755; /pub/data", rec("/pub/data", Type::Folder, 0, 0, 0755, {}, {}, {}, true)},
        {"type=pdir; ..", rec("..", Type::Folder, 0, 0, 0777, {}, {}, {}, true)},
        {"type=link; l", rec("l", Type::Link, 0, 0, 0777)},
        {"type=OS.unix=slink:/etc/x; l", rec("l", Type::Link, 0, 0, 0777, {}, {}, "/etc/x")},
        {"type=OS.unix=fifo; pipe", rec("pipe", Type::Special, 0, 0, 0777)},
        {"size=5; no-type", rec("no-type", Type::File, 5, 0, 0777)},
        {"type=file;unix.mode=0000; locked", rec("locked", Type::File, 0, 0, 0)},
        {"type=file;modify=19600101000000; old", rec("old", Type::File, 0, utc_seconds(1960, 1, 1, 0, 0, 0), 0777)},
        {"type=file;unix.mode=abc; bad-mode", std::nullopt},
        {"type=file;unix.mode=75; short-mode", std::nullopt},
        {"type=file;unix.mode=07555; long-mode", std::nullopt},
        {"type=socket; odd", std::nullopt},
        {"no-space-at-all", std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Comparing optionals covers both outcomes: a refused line equals nullopt, and a parsed
        // one is compared as a record.
        EXPECT_EQ(parse_machine_line(c.line), c.record);
    }
}

TEST(FtpListing, UnixAndDosLines) {
    // Numeric owners become ids and names such as alice leave them unset. In the mode letters a
    // small s counts as execute and a capital T doesn't, so rwsr-xr-T gives 0754. DOS lines carry
    // no mode, hence 0; 09:05PM is 21:05 and 12:30AM is 00:30, year 99 is 1999 and 24 is 2024, and
    // 1,234 reads as 1234. Repeated spaces inside a name survive.
    const LineCase cases[] = {
        {"drwxr-xr-x    2 1000     1000         4096 Dec 20 09:15 sub",
         rec("sub", Type::Folder, 4096, utc_seconds(2026, 12, 20, 9, 15, 0), 0755, 1000, 1000)},
        {"-rw-r--r--    1 alice    staff       12345 Mar  5  2021 my file.txt",
         rec("my file.txt", Type::File, 12345, utc_seconds(2021, 3, 5, 0, 0, 0), 0644)},
        // A time of day without a year more than a day ahead is last year's.
        {"-rw-r--r--    1 1000     1000            1 Dec 29 10:00 late",
         rec("late", Type::File, 1, utc_seconds(2025, 12, 29, 10, 0, 0), 0644, 1000, 1000)},
        {"lrwxrwxrwx    1 0        0              11 Jan  1  2020 a -> b",
         rec("a", Type::Link, 11, utc_seconds(2020, 1, 1, 0, 0, 0), 0777, 0, 0, "b")},
        {"-rwsr-xr-T    1 ftp      4096 Jan  1  2020 no-group",
         rec("no-group", Type::File, 4096, utc_seconds(2020, 1, 1, 0, 0, 0), 0754)},
        {"----------    1 1 1 0 Jan  1  2020 nothing", rec("nothing", Type::File, 0, utc_seconds(2020, 1, 1, 0, 0, 0), 0, 1, 1)},
        {"12-27-24  09:05PM       <DIR>          Shots",
         rec("Shots", Type::Folder, 0, utc_seconds(2024, 12, 27, 21, 5, 0), 0)},
        {"01-02-99  12:30AM                1,234 Old  Name.doc",
         rec("Old  Name.doc", Type::File, 1234, utc_seconds(1999, 1, 2, 0, 30, 0), 0)},
        {"prw-r--r--    1 0        0               0 Jan  1  2020 pipe",
         rec("pipe", Type::Special, 0, utc_seconds(2020, 1, 1, 0, 0, 0), 0644, 0, 0)},
        {"total 12", std::nullopt},
        {"crw-r--r--    1 0 0 1, 3 Jan  1  2020 null", std::nullopt},
        {"drwxr-xr-x    2 1000 1000 4096 Foo 20 09:15 bad-month", std::nullopt},
        {"-rw-r--r-- 1 1000 1000 12x Dec 20 09:15 bad-size", std::nullopt},
        {"13-27-24  09:05PM       <DIR>          bad-month", std::nullopt},
        {"12-27-24  09:05XM       <DIR>          bad-half", std::nullopt},
        {"complete junk here", std::nullopt},
        {"", std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The clock is passed in because a listing with a time of day leaves out the year. With a
        // fixed kNow, Dec 20 09:15 falls in 2026 on whatever day the test runs.
        EXPECT_EQ(parse_list_line(c.line, kNow), c.record);
    }
}

TEST(FtpListing, FactsOfARecord) {
    RemoteMeta m = ftp_meta(*parse_machine_line("type=file;size=9;unix.mode=0640; f"));
    EXPECT_EQ(m.permissions, 0640u);
    EXPECT_EQ(m.size, 9u);
    EXPECT_FALSE(m.is_dir);
    // The parser keeps a mode of zero, but the facts report it as unknown permissions. DOS lines
    // also parse to mode 0.
    EXPECT_EQ(ftp_meta(*parse_machine_line("type=file;unix.mode=000; f")).permissions, std::nullopt);
    // The record holds a negative time for 1960, and the conversion to facts raises it to 0.
    EXPECT_EQ(ftp_meta(*parse_machine_line("type=file;modify=19600101000000; f")).modified, 0);
    EXPECT_TRUE(ftp_meta(*parse_machine_line("type=link; l")).is_link);
    const RemoteMeta d = ftp_meta(*parse_list_line("drwxr-xr-x 2 1000 1000 4096 Dec 20 09:15 sub", kNow));
    EXPECT_EQ(d, (RemoteMeta{0755u, 1000u, 1000u, 4096, utc_seconds(2026, 12, 20, 9, 15, 0), true, false}));
    // The result is what follows the last slash, so a trailing slash gives an empty name and a
    // path without a slash comes back whole.
    EXPECT_EQ(last_component("/pub/data/f.txt"), "f.txt");
    EXPECT_EQ(last_component("dir/"), "");
    EXPECT_EQ(last_component("plain"), "plain");
    EXPECT_EQ(last_component("x://y"), "y");
}

TEST(FtpListing, TimesBothWays) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // The rows sit on the edges: the epoch and the second before it, the leap day of 2000, and the
    // last and first seconds that a four-digit year can hold.
    const Case cases[] = {
        {0, "19700101000000"},
        {-1, "19691231235959"},
        {951782400, "20000229000000"},
        {253402300799, "99991231235959"},
        {-62167219200, "00000101000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_ftp_time(c.seconds), c.text);
        EXPECT_EQ(parse_ftp_time(c.text), c.seconds);
    }
    // One second beyond either end would need a year outside 0000 to 9999, so there is no text for
    // it.
    EXPECT_EQ(format_ftp_time(253402300800), std::nullopt);
    EXPECT_EQ(format_ftp_time(-62167219201), std::nullopt);
    // Month 13 is refused, and so is the next text, which has 13 digits where 14 are needed. A
    // fraction after the 14 digits is accepted and dropped.
    EXPECT_EQ(parse_ftp_time("20241301000000"), std::nullopt);
    EXPECT_EQ(parse_ftp_time("2024010100000"), std::nullopt);
    EXPECT_EQ(parse_ftp_time("20240101000000.5"), utc_seconds(2024, 1, 1, 0, 0, 0));
}

TEST(FtpErrors, RepliesAndDescriptionsGetKinds) {
    struct Case {
        FtpFailure failure;
        RemoteErrorKind kind;
        const char* text;
    };
    using K = RemoteErrorKind;
    // Wording decides before the reply code, and case doesn't matter. A 550 without a known phrase
    // counts as NotFound, as with "Can't open", while an unrecognised 553 or 451 is Other. "Does
    // not exist" must not be taken for "exists". Trailing blanks are trimmed from the text, and a
    // failure that already holds a RemoteError passes through unchanged.
    const Case cases[] = {
        {{std::nullopt, 550, "550 /x: Permission denied "}, K::PermissionDenied, "550 /x: Permission denied"},
        {{std::nullopt, 550, "550 No PERMISSION here"}, K::PermissionDenied, "550 No PERMISSION here"},
        {{std::nullopt, 550, "550 /x: No such file or directory"}, K::NotFound, "550 /x: No such file or directory"},
        {{std::nullopt, 550, "550 Can't open"}, K::NotFound, "550 Can't open"},
        {{std::nullopt, 550, "550 sub: File exists"}, K::AlreadyExists, "550 sub: File exists"},
        {{std::nullopt, 550, "550 it does not exist"}, K::NotFound, "550 it does not exist"},
        {{std::nullopt, 553, "553 Could not create file."}, K::Other, "553 Could not create file."},
        {{std::nullopt, 530, "530 Permission denied"}, K::PermissionDenied, "530 Permission denied"},
        {{std::nullopt, 500, "500 FORBIDDEN thing"}, K::PermissionDenied, "500 FORBIDDEN thing"},
        {{std::nullopt, 451, "451 no such luck"}, K::Other, "451 no such luck"},
        {{std::nullopt, 0, "TLS failed: file not found"}, K::NotFound, "TLS failed: file not found"},
        {{RemoteError{K::TimedOut, "The server didn't answer in time."}, 0, {}}, K::TimedOut,
         "The server didn't answer in time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RemoteError e = ftp_error(c.failure);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text, c.text);
    }
    const ServerPath server{"", "[::1]", 21, RemoteKind::Ftps, "/"};
    // A failed certificate check is recognised by its description, since the code is 0. It becomes
    // PermissionDenied with advice that names the host and quotes the reason.
    const RemoteError cert = ftp_tls_error(server, FtpFailure{std::nullopt, 0, "certificate verify failed: x"});
    EXPECT_EQ(cert.kind, K::PermissionDenied);
    EXPECT_EQ(cert.text,
              "[::1]'s certificate isn't one your system trusts (certificate verify failed: x). If it's your own "
              "server, add its certificate to the system's trusted certificates.");
    // Other failures while setting up TLS keep the server's own words.
    EXPECT_EQ(ftp_tls_error(server, FtpFailure{std::nullopt, 500, "500 AUTH not understood"}).text,
              "500 AUTH not understood");
}

TEST(FtpErrors, LinesThatWouldCarryASecondCommandAreRefused) {
    EXPECT_TRUE(ftp_sendable("/a b/ü%#"));
    // FTP commands end at a line break, so a path holding CR or LF could start another command.
    // The NUL case passes its length of 4 because the constructor would otherwise stop at the NUL
    // and test a plain "/x".
    for (std::string bad : {std::string("/x\r\nDELE /y"), std::string("/x\n"), std::string("/x\ry"),
                            std::string("/x\0y", 4)})
        EXPECT_FALSE(ftp_sendable(bad));
    FtpFs fs(ServerPath{"", "127.0.0.1", 1, RemoteKind::Ftp, "/"}, "", "/", nullptr);
    const std::string injected = "/x\r\nDELE /y";
    // The list holds the errors by value, so they outlive the temporary results they come from.
    // For rename the bad path is the second argument, which shows that the destination is checked
    // too.
    for (const auto& e : {fs.remove_file(injected).error(), fs.make_folder(injected).error(),
                          fs.rename("/a", injected).error(), fs.set_permissions(injected, 0644).error(),
                          fs.set_modified(injected, 0).error(), fs.stat(injected).error(), fs.list(injected).error()}) {
        // InvalidInput shows that the path check refused the call, as opposed to a failed
        // connection to port 1.
        EXPECT_EQ(e.kind, RemoteErrorKind::InvalidInput);
    }
    // Nothing was tried: no connection was opened, so the object is sound.
    EXPECT_TRUE(fs.is_alive());
}

}  // namespace
}  // namespace quill
