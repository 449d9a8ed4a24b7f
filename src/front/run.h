// The run: the one place that turns a failure into the end of the run.
#pragma once

#include "core/failure.h"

namespace velmora {

/// The whole run, in its fixed order: settings, screen, tagline, header,
/// then runMessages; ends the process with the run's exit code. Never
/// returns.
[[noreturn]] void runProgram(int argc, char** argv);

/// The run step: the ID tagline, the panels, the message limit, then the
/// text-mode or answer-mode driver with a writer of its own. The first
/// failure comes back.
Status runMessages();

}  // namespace velmora
