#pragma once
// The page's script contexts as the browser reports them: one per world of each frame's document.
#include <map>
#include <optional>
#include <string>

namespace devengine {

struct ExecutionContext {
  std::string frameId;
  bool isDefault = false;  // the page's own world, not an extension's or the engine's
};

using ExecutionContexts = std::map<long long, ExecutionContext>;

// The page's own world of the main frame's document; nothing while the browser has reported
// none (during a navigation, after the renderer ended).
std::optional<long long> mainWorldContext(const ExecutionContexts& contexts, const std::string& mainFrameId);

}  // namespace devengine
