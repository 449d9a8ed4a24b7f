// The driver of the normal mode: every input file into messages.
#pragma once

#include "compose/draft.h"
#include "compose/message_text.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/writer.h"
#include "screen/status_screen.h"

namespace velmora {

/// Posts every file of `files` (text files, or captures with -j) as the
/// run's `settings` say, through `writer`, and closes it, showing its
/// progress on `screen`; the first failure
/// stops the posting and comes back. The driver owns the body and the
/// header values of the message being built.
Status runTextMode(const RunSettings& settings, const FileList& files, const RunStart& start,
                   BaseWriter& writer, StatusScreen& screen);

/// Writes a part number into the last characters of a 25-character subject
/// (padded with blanks first when shorter): the 25th character holds its
/// last digit, the 24th its tens from part 10 on, and so on. A subject past
/// 25 characters (only a run that writes extended headers keeps one) is
/// numbered so in its 60th character and those before it; `subject` then
/// takes kLongSubjectLength + 1 bytes.
void numberSubject(char* subject, unsigned part);

}  // namespace velmora
