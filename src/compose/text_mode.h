// The driver of the normal mode: every input file into messages.
#pragma once

#include "core/failure.h"
#include "msgbase/writer.h"

namespace velmora {

/// Posts every file of fileList (text files, or captures with -j) through
/// `writer` and closes it; the first failure stops the posting and comes
/// back.
Status runTextMode(BaseWriter& writer);

/// Writes a part number into the last characters of a 25-character subject
/// (padded with blanks first when shorter): the 25th character holds its
/// last digit, the 24th its tens from part 10 on, and so on.
void numberSubject(char* subject, unsigned part);

}  // namespace velmora
