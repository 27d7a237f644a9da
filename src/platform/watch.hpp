#pragma once
// Change notification for folders: non-recursive watches on single folders,
// each reported on the notifier's own thread as a kind and the paths it
// concerns. Paths are the bytes the caller gave, never re-encoded.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

enum class WatchKind : std::uint8_t {
    Any,       // one or more changes of entries (created, removed, written, renamed, attributes)
    Access,    // an entry was read or opened (never asked for here; listed for completeness)
    Overflow,  // the system dropped notifications: every watched folder may have changed
    Ended,     // the system ended the watch of these folders (removed, moved away, unmounted)
};

struct WatchNotice {
    WatchKind kind = WatchKind::Any;
    std::vector<std::string> paths;  // Any: changed entries; Overflow, Ended: watched folders
};

// Called on the notifier's thread, once per batch of notifications.
using WatchHandler = std::function<void(const Result<WatchNotice>&)>;

class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;
    // Watches the folder's own entries (not its subfolders' contents).
    virtual Result<void> add_watch(const std::string& folder) = 0;
    virtual Result<void> remove_watch(const std::string& folder) = 0;
    // True while the folder has a watch the system has not ended.
    virtual bool watching(const std::string& folder) const = 0;
};

// Starts a notifier; destroying it ends every watch and stops calling the
// handler before the destructor returns.
Result<std::unique_ptr<ChangeNotifier>> make_change_notifier(WatchHandler handler);

}  // namespace quill::platform
