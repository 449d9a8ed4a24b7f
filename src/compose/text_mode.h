// The driver of the normal mode: every input file into messages.
#pragma once

namespace velmora {

/// Posts every file of fileList (text files, or captures with -j), makes the
/// writer's closing call and ends the run normally.
[[noreturn]] void runTextMode();

/// Writes a part number into the last characters of a 25-character subject
/// (padded with blanks first when shorter): the 25th character holds its
/// last digit, the 24th its tens from part 10 on, and so on.
void numberSubject(char* subject, unsigned part);

}  // namespace velmora
