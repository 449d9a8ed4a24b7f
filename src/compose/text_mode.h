// The driver of the normal mode: every input file into messages.
#pragma once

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

/// The end of a driver's run: commits the messages still queued, with the
/// status window showing "Writing Message..." (and the log-line window as it
/// was) until they are written, then closes both and the writer. The commit's
/// failure comes first: it would have come before `posted`'s had each
/// message been committed alone; then `posted`, then a status window that
/// could not open.
Status commitTheRest(BaseWriter& writer, StatusScreen& screen, const Status& posted);

/// Writes a part number into the last characters of a 25-character subject
/// (padded with blanks first when shorter): the 25th character holds its
/// last digit, the 24th its tens from part 10 on, and so on.
void numberSubject(char* subject, unsigned part);

}  // namespace velmora
