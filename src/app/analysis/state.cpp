#include "app/analysis/state.hpp"

#include <unordered_map>

#include "app.hpp"

namespace quill {
namespace {

// The page state of each application, until App carries it itself.
std::unordered_map<const App*, std::unique_ptr<AnalysisPage>>& pages() {
    static std::unordered_map<const App*, std::unique_ptr<AnalysisPage>> all;
    return all;
}

}  // namespace

AnalysisPage& analysis_page(App& app) {
    auto& slot = pages()[&app];
    if (!slot) slot = std::make_unique<AnalysisPage>();
    return *slot;
}

const AnalysisPage& analysis_page(const App& app) { return analysis_page(const_cast<App&>(app)); }

}  // namespace quill
