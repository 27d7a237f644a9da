#include "gui/store_hook.hpp"

#include "settings/store.hpp"

namespace quill::gui {

namespace {

// The store key under which the toolkit's remembered state is kept.
constexpr const char* kToolkitStateKey = "imgui";

}  // namespace

struct StoreHook::Owned {
    SettingsStore store;
};

StoreHook::StoreHook() = default;
StoreHook::~StoreHook() = default;
StoreHook::StoreHook(StoreHook&&) noexcept = default;
StoreHook& StoreHook::operator=(StoreHook&&) noexcept = default;

std::optional<std::string> StoreHook::toolkit_state() const {
    if (!store) return std::nullopt;
    auto text = store->get(kToolkitStateKey);
    if (!text) return std::nullopt;
    // Kept as a record text (a quoted string) like every other entry.
    auto value = from_record_text<std::string>(*text);
    if (!value) return std::nullopt;
    return *value;
}

void StoreHook::set_toolkit_state(const std::string& text) {
    if (store) save_record(*store, kToolkitStateKey, text);
}

void StoreHook::flush() {
    if (!store) return;
    if (auto r = store->flush(); !r) log_store_problem(r.error().message);
}

StoreHook open_app_store(const std::string&) {
    StoreHook hook;
    if (auto s = SettingsStore::open_default()) {
        hook.owned_ = std::make_unique<StoreHook::Owned>(StoreHook::Owned{std::move(*s)});
        hook.store = &hook.owned_->store;
    }
    return hook;
}

}  // namespace quill::gui
