/*
 * Searches the reported contexts for the default one of the main frame; an empty frame id matches
 * no context.
 */
#include "devengine/protocol/execution_contexts.h"

namespace devengine {

std::optional<long long> mainWorldContext(const ExecutionContexts& contexts, const std::string& mainFrameId) {
  for (const auto& [id, context] : contexts)
    if (context.isDefault && !mainFrameId.empty() && context.frameId == mainFrameId) return id;
  return std::nullopt;
}

}  // namespace devengine
