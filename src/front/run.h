#pragma once

namespace velmora {

/// The whole run, in its fixed order: settings, screen, tagline, header,
/// then runMessages. Never returns.
[[noreturn]] void runProgram(int argc, char** argv);

/// The run step: the ID tagline, the panels, the message limit, then the
/// text-mode or answer-mode driver.
[[noreturn]] void runMessages();

}  // namespace velmora
