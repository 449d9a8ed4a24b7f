// The process's surroundings: its standard descriptors and its signals.
//
// Both programs call these first thing. A descriptor 0, 1 or 2 that the
// caller left closed (a daemon, a cron line with >&-) would otherwise be the
// next file opened, the message base or its index, and the exit message or
// a plan written to "standard error" would land in it.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT only note that the run is to stop; the
// writer looks at the note between postings, so a message being written is
// always completed (header rewrite, unlock and commit) and the run then ends
// through its normal end with code 9. SIGXFSZ is ignored, so a write past
// the file size limit fails with EFBIG and is reported like any other failed
// write. SIGPIPE keeps its default.
#pragma once

#include "platform/sys_error.h"

namespace velmora {

/// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed.
/// A failure, with its reason, if one stays closed (no /dev/null).
OsStatus openStandardDescriptors();

/// Catches the four stop signals (a signal the caller left ignored, as nohup
/// leaves SIGHUP, stays ignored). May be called again, after a library that
/// installs handlers of its own, to put ours back.
void catchStopSignals();

/// Ignores SIGXFSZ: a write past the file size limit then fails with EFBIG
/// instead of killing the process half-way through a posting.
void ignoreFileSizeSignal();

/// Whether a stop signal has arrived.
bool stopRequested();

/// Waits `milliseconds`, or less when a stop signal arrives meanwhile.
void pauseUnlessStopped(unsigned milliseconds);

/// Forgets a stop signal that arrived; for tests.
void clearStopRequestForTesting();

}  // namespace velmora
