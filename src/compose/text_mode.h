// The driver of the normal mode: every input file into messages.
#pragma once

namespace velmora {

/// Posts every file of fileList (text files, or captures with -j), makes the
/// writer's closing call and ends the run normally.
[[noreturn]] void runTextMode();

}  // namespace velmora
