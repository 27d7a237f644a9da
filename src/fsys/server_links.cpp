#include "fsys/server_links.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"

namespace quill {
namespace {

// The target text of a local link, as it stands.
Result<std::string> local_link_target(const std::string& local) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(local.c_str(), target.data(), target.size());
        if (n < 0) return fail(fmt::format("{}: {}", utf8_lossy(local), std::strerror(errno)));
        if (std::size_t(n) < target.size()) {
            target.resize(std::size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

Result<void> made_on_server(const ServerPath& server, const std::string& target) {
    if (auto made = remote_make_link(server, target); !made) return fail(remote_error_text(made.error()));
    return {};
}

}  // namespace

std::optional<Result<void>> send_link_as_link(const std::string& local, const ServerPath& server) {
    if (!server_has_links(server)) return std::nullopt;
    auto target = local_link_target(local);
    if (!target) return Result<void>(std::unexpected(target.error()));
    return made_on_server(server, *target);
}

std::optional<Result<void>> fetch_link_as_link(const ServerPath& server, const std::string& local) {
    if (!server_has_links(server)) return std::nullopt;
    auto target = remote_read_link(server);
    if (!target) return Result<void>(fail(remote_error_text(target.error())));
    if (::symlink(target->c_str(), local.c_str()) != 0)
        return Result<void>(fail(fmt::format("{}: {}", utf8_lossy(local), std::strerror(errno))));
    return Result<void>();
}

std::optional<Result<void>> copy_link_between(const ServerPath& from, const ServerPath& to) {
    if (!server_has_links(from) || !server_has_links(to)) return std::nullopt;
    auto target = remote_read_link(from);
    if (!target) return Result<void>(fail(remote_error_text(target.error())));
    return made_on_server(to, *target);
}

}  // namespace quill
