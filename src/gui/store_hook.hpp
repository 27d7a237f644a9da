#pragma once
// The window's hold on the settings store: opened in the storage folder when
// the window starts, handed to the application's save, flushed to disk after
// every save.
#include <memory>
#include <optional>
#include <string>

namespace quill {
class SettingsStore;
}

namespace quill::gui {

struct StoreHook {
    StoreHook();
    ~StoreHook();
    StoreHook(StoreHook&&) noexcept;
    StoreHook& operator=(StoreHook&&) noexcept;

    SettingsStore* store = nullptr;  // none when no storage folder could be used

    std::optional<std::string> toolkit_state() const;
    void set_toolkit_state(const std::string& text);
    // Writes the store to disk; failures are not reported to the user.
    void flush();

private:
    friend StoreHook open_app_store(const std::string& app_name);
    struct Owned;
    std::unique_ptr<Owned> owned_;
};

StoreHook open_app_store(const std::string& app_name);

}  // namespace quill::gui
