#include "app/analysis/state.hpp"

#include "app/app.hpp"

namespace quill {

AnalysisPage& analysis_page(App& app) { return app.analysis; }

}  // namespace quill
