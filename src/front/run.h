// The run: the one place that turns a failure into the end of the run.
#pragma once

#include "compose/draft.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/attachment.h"
#include "msgbase/journal.h"
#include "msgbase/posting_watch.h"
#include "screen/status_screen.h"

namespace velmora {

/// The whole run, in its fixed order: settings, screen, tagline, header,
/// then runMessages; ends the process with the run's exit code. Never
/// returns.
[[noreturn]] void runProgram(int argc, char** argv);

/// The run step: the run's start (date, time, ID tagline), the panels, then
/// the text-mode or answer-mode driver with a writer of its own. The first
/// failure comes back. The run's `screen` shows it; `watch` (or null) hears
/// of every message; the writer keeps `journal` and `receipt` (or none)
/// and stores attached files in `attachments` (or none); the drivers tell
/// `notes` (or nothing).
Status runMessages(const RunSettings& settings, const FileList& files, StatusScreen& screen,
                   PostingWatch* watch = nullptr, Journal* journal = nullptr,
                   Receipt* receipt = nullptr, RunNotes* notes = nullptr,
                   const AttachmentStore* attachments = nullptr);

}  // namespace velmora
