/*
 * Mounts SMB shares through GIO and GVfs, and translates local paths on such shares back to their
 * remote addresses. mount_share makes GIO's asynchronous mount look like a plain call: it runs a
 * private main context until on_mounted reports the end, while the two question handlers answer
 * through a MountRun on its stack. The reverse way needs no GIO: unc_path gathers the mount table
 * and the GVfs folder, and unc_path_in does the matching on text alone.
 */
#include "platform/netshares.hpp"

#include <gio/gio.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/network.hpp"

namespace quill::platform {

// GioCode repeats GIO's numbers so that other code can use them without GIO's headers. These
// checks stop the build if the two ever differ, since gio_error_text switches on the plain number.
static_assert(static_cast<int>(GioCode::NotFound) == G_IO_ERROR_NOT_FOUND);
static_assert(static_cast<int>(GioCode::PermissionDenied) == G_IO_ERROR_PERMISSION_DENIED);
static_assert(static_cast<int>(GioCode::Cancelled) == G_IO_ERROR_CANCELLED);
static_assert(static_cast<int>(GioCode::Busy) == G_IO_ERROR_BUSY);
static_assert(static_cast<int>(GioCode::FailedHandled) == G_IO_ERROR_FAILED_HANDLED);
static_assert(static_cast<int>(GioCode::HostNotFound) == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(static_cast<int>(GioCode::AlreadyMounted) == G_IO_ERROR_ALREADY_MOUNTED);

// An inactive GVfs or one without an "smb" scheme both count as unavailable. The scheme list ends
// with a null pointer.
bool gvfs_smb_available() {
    GVfs* vfs = g_vfs_get_default();
    if (!vfs || !g_vfs_is_active(vfs)) return false;
    for (const gchar* const* s = g_vfs_get_supported_uri_schemes(vfs); s && *s; ++s)
        if (std::string_view(*s) == "smb") return true;
    return false;
}

std::string share_uri(std::string_view server, std::string_view share) {
    const std::string s(server), sh(share);
    // The server may carry ":port"; everything else that isn't plain is escaped.
    gchar* host = g_uri_escape_string(s.c_str(), ":[]", FALSE);
    // With no characters exempted, a slash in the share name is escaped too and can't start a new
    // path part. "My Docs" becomes "My%20Docs", and letters outside ASCII turn into percent codes.
    gchar* name = g_uri_escape_string(sh.c_str(), nullptr, FALSE);
    std::string uri = fmt::format("smb://{}/{}", host, name);
    g_free(host);
    g_free(name);
    return uri;
}

// Codes with a known meaning get a fixed sentence, and GVfs's own message is used only for the
// others. FAILED_HANDLED reads as a cancel because GIO uses it when the user has already been
// dealt with, as after an aborted question.
std::string gio_error_text(int code, std::string_view message) {
    switch (code) {
        case G_IO_ERROR_PERMISSION_DENIED: return "Access denied.";
        case G_IO_ERROR_NOT_FOUND:
        case G_IO_ERROR_HOST_NOT_FOUND: return "The server or share wasn't found.";
        case G_IO_ERROR_FAILED_HANDLED:
        case G_IO_ERROR_CANCELLED: return "Cancelled.";
        case G_IO_ERROR_BUSY: return "Files are open on it. Close them first.";
        default: return fmt::format("GVfs error: {}", message);
    }
}

namespace {

// One mount on the calling thread's own main context.
struct MountRun {
    // Borrowed from mount_share's caller, which waits until the mount ends.
    const ShareLoginAsk* ask = nullptr;
    bool done = false;
    bool tried_anonymous = false;
    // Counts the calls of `ask`, so that each one after the first can say that the previous login
    // was refused.
    int asked = 0;
    GError* error = nullptr;
};

// GIO emits this signal again after a refused answer, so one mount may pass here several times.
// Each path must send exactly one reply, after the operation's fields are set; without it the
// mount would wait forever.
void on_ask_password(GMountOperation* op, const char*, const char* default_user, const char* default_domain,
                     GAskPasswordFlags flags, gpointer data) {
    auto* run = static_cast<MountRun*>(data);
    // A guest share: try without signing in first.
    if ((flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) && !run->tried_anonymous) {
        // Set before replying, so that when the server turns the guest away the next signal goes
        // on to ask for a login.
        run->tried_anonymous = true;
        g_mount_operation_set_anonymous(op, TRUE);
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    // `ask` gets false the first time and true on every later call. The guest attempt isn't
    // counted, so a refused guest doesn't look like a wrong password. Without a callback, or when
    // it gives no login, the mount is aborted.
    std::optional<ShareLogin> login = (run->ask && *run->ask) ? (*run->ask)(run->asked++ > 0) : std::nullopt;
    if (!login) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    // Undoes the guest attempt, whose setting would otherwise still stand in the same operation.
    g_mount_operation_set_anonymous(op, FALSE);
    if (flags & G_ASK_PASSWORD_NEED_USERNAME) {
        const char* user = default_user && *default_user ? default_user : g_get_user_name();
        g_mount_operation_set_username(op, user);
    }
    if (flags & G_ASK_PASSWORD_NEED_DOMAIN)
        g_mount_operation_set_domain(op, default_domain && *default_domain ? default_domain : "WORKGROUP");
    g_mount_operation_set_password(op, login->password.c_str());
    g_mount_operation_set_password_save(op, login->remember ? G_PASSWORD_SAVE_PERMANENTLY : G_PASSWORD_SAVE_NEVER);
    // The operation keeps its own copy of the password, so this one is wiped as soon as it has
    // been handed over. It can't be moved above the set_password call.
    OPENSSL_cleanse(login->password.data(), login->password.size());
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void on_ask_question(GMountOperation* op, const char*, const char**, gpointer) {
    // Nothing is answered for the user: the mount stops.
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

// The finish call must run even though its result isn't used: it fills in run->error, which
// mount_share reads once `done` ends its loop.
void on_mounted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<MountRun*>(data);
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &run->error);
    run->done = true;
}

// A file GVfs can map directly gives its path at once. Otherwise the enclosing mount is asked for
// the path of its root; none is returned when there is no such mount or it has no local path.
std::optional<std::string> local_folder(GFile* file) {
    if (char* path = g_file_get_path(file)) {
        std::string out(path);
        g_free(path);
        return out;
    }
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    if (!mount) return std::nullopt;
    GFile* root = g_mount_get_root(mount);
    char* path = root ? g_file_get_path(root) : nullptr;
    std::optional<std::string> out = path ? std::optional<std::string>(path) : std::nullopt;
    g_free(path);
    if (root) g_object_unref(root);
    g_object_unref(mount);
    return out;
}

}  // namespace

Result<std::string> mount_share(const std::string& uri, const ShareLoginAsk& ask) {
    // GIO delivers callbacks to the context that is the thread's default when the call starts, so
    // the push has to come before the mount. With a context of its own, the loop below runs no
    // unrelated work of the caller's main loop, and the handlers run on the calling thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GFile* file = g_file_new_for_uri(uri.c_str());
    GMountOperation* op = g_mount_operation_new();
    MountRun run;
    run.ask = &ask;
    g_signal_connect(op, "ask-password", G_CALLBACK(on_ask_password), &run);
    g_signal_connect(op, "ask-question", G_CALLBACK(on_ask_question), &run);
    // `run` lives on this stack frame, which is sound because the function can't return before
    // on_mounted has been called. No cancellable is passed, so the wait has no time limit.
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, nullptr, on_mounted, &run);
    while (!run.done) g_main_context_iteration(context, TRUE);
    Result<std::string> out = fail("");
    // A share that is already mounted is a success here, and its folder is looked up just as after
    // a fresh mount.
    if (run.error && !g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        out = fail(gio_error_text(run.error->code, run.error->message));
    } else if (auto folder = local_folder(file)) {
        out = *folder;
    } else {
        out = fail("GVfs mounted it but gives no local folder for it (is gvfs-fuse running?).");
    }
    // The error is freed only now because its message was needed for the result. The context is
    // popped before its last reference is dropped.
    if (run.error) g_error_free(run.error);
    g_object_unref(op);
    g_object_unref(file);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return out;
}

namespace {

// "\040" and the other octal escapes of the mount table.
std::string unescape_octal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto digit = [&](std::size_t k) { return text[k] >= '0' && text[k] <= '7'; };
        // Only a backslash with three octal digits is decoded; anything else is copied as it
        // stands. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The part of `path` below `root` ("" for the root itself), or none.
std::optional<std::string> below(std::string_view path, std::string_view root) {
    // An empty root contains nothing, which is how unc_path switches off the GVfs test when it
    // knows no such folder.
    if (root.empty()) return std::nullopt;
    if (root != "/" && root.back() == '/') root.remove_suffix(1);
    if (path == root) return std::string();
    // The slash test keeps "/mnt/ab" out of "/mnt/a", while "/mnt/a/b/" gives "b".
    if (!path.starts_with(root) || path.size() <= root.size() || path[root.size()] != '/') return std::nullopt;
    std::string rest(path.substr(root.size() + 1));
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    return rest;
}

// Slashes at the end of the base go first, so exactly one stands between the two parts.
std::string with_rest(std::string base, const std::string& rest) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return rest.empty() ? base : base + "/" + rest;
}

}  // namespace

// The GVfs folder is tested before the mount table, because all GVfs shares appear below that one
// folder and just its first path part tells them apart. The folder itself is no share, and a name
// that gvfs_remote gives nothing for falls through to the table.
std::optional<std::string> unc_path_in(std::string_view path, std::string_view mountinfo, std::string_view gvfs_folder) {
    if (auto rest = below(path, gvfs_folder); rest && !rest->empty()) {
        const std::size_t slash = rest->find('/');
        const std::string name = rest->substr(0, slash);
        const std::string inner = slash == std::string::npos ? std::string() : rest->substr(slash + 1);
        if (name.starts_with("smb-share:")) {
            const std::string remote = gvfs_remote(name);
            if (!remote.empty()) return with_rest(remote, inner);
        }
    }
    std::optional<std::string> best;
    std::size_t best_len = 0;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        const auto dash = std::find(f.begin(), f.end(), "-");
        // A mountinfo line has a varying number of optional fields before the lone "-", so type
        // and source are counted from the dash, while the mount point is always the fifth field.
        // Shorter lines are skipped.
        if (f.size() < 5 || dash == f.end() || std::distance(dash, f.end()) < 3) continue;
        const std::string type = *(dash + 1);
        if (type != "cifs" && type != "smb3") continue;
        const std::string point = unescape_octal(f[4]);
        // The escapes must be decoded before backslashes become slashes, or "\040" would turn into
        // "/040".
        std::string source = unescape_octal(*(dash + 2));
        for (char& c : source)
            if (c == '\\') c = '/';
        if (!source.starts_with("//")) continue;
        const auto rest = below(path, point);
        // The deepest mount point wins, and on equal length the later line does, since it covers
        // the earlier mount.
        if (!rest || point.size() < best_len) continue;
        best_len = point.size();
        best = with_rest("smb:" + source, *rest);
    }
    return best;
}

// Reads the table afresh on each call. If it can't be read the text stays empty and no kernel
// mount matches, though a GVfs path can still be recognised from its name.
std::optional<std::string> unc_path(std::string_view path) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::string gvfs;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) gvfs = std::string(runtime) + "/gvfs";
    return unc_path_in(path, text.str(), gvfs);
}

}  // namespace quill::platform
