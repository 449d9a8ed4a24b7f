// The caller logs (CALLERx) as answer mode reads them.
#pragma once

namespace velmora {

/// Appends the separator line of 71 asterisks and the current sender's
/// entries from every caller log of fileList to the body.
void appendCallerLogs();

}  // namespace velmora
