// The settings a run takes from environment variables of its own, beside
// the VELMORA option word: what sysops running a board from Linux need, each
// off when its variable is unset, so that a run without them writes exactly
// what it always wrote. They have no option letters: batch files rely on
// exit code 8 for every letter the option table does not hold.
//
//   VELMORA_CHARSET  utf-8 (or utf8): text files, captures, answer files,
//                    carbon-copy lists, and the names and subjects of -t,
//                    -f, -s and of file names are UTF-8 and are converted to
//                    code page 437; cp437 (ibm437, 437) or empty: taken as
//                    bytes.
//   VELMORA_RECEIPT  FILE: one JSON line per message posted is appended to
//                    FILE (created with mode 0600); empty: no receipt.
//   VELMORA_DRYRUN   1 (yes, true, on): plan every message on standard
//                    output and write nothing; 0 (no, false, off) or empty:
//                    post as usual.
//   NO_COLOR         any value but empty: the status screen in monochrome,
//                    as with -m.
// Values are compared without regard to case. Any other value ends the run
// with code 5 ("Error accessing file [VELMORA_CHARSET=koi8]") before anything
// is drawn or posted: a mistyped VELMORA_DRYRUN must never post for real.
//
// Two more name places rather than values:
//   VELMORA_POSTED   DIR: an existing folder (else code 5, as above); each
//                    input file is moved into it once all its messages are
//                    committed; empty: none.
//   VELMORA_LOG      FILE: one line appended per run, at its end (read
//                    there, by the run's report).
//   VELMORA_ATTACH_DIR
//                    DIR: an existing folder (else code 5, as above), the
//                    attachment folder of the conference posted to, over
//                    the one CNAMES.ADD gives a conference number; empty:
//                    CNAMES.ADD's, or none.
#pragma once

#include <cstddef>
#include <string>

#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/attachment.h"
#include "msgbase/journal.h"
#include "msgbase/receipt.h"
#include "platform/dos_path.h"

namespace velmora {

/// What the run takes from its environment beyond the settings record,
/// owned by the run: the journal it opens and the folder posted files go to.
class RunEnvironment {
 public:
  RunEnvironment() = default;
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

  /// Reads the variables into `settings` and opens the receipt file (not in
  /// a dry run, which writes no file) and the journal; fails with code 5 on
  /// a value it cannot use or a receipt file it cannot open.
  Status read(RunSettings& settings);

  /// The journal VELMORA_JOURNAL names, open for the run once read has
  /// opened it; null when there is none.
  Journal* journal() { return journal_.isOpen() ? &journal_ : nullptr; }

  /// The journal's lines for the end of the run, however it ends: its
  /// damaged lines and its count of skipped messages.
  const char* journalNote();

  /// The receipt file VELMORA_RECEIPT names, open once read has opened it.
  Receipt& receipt() { return receipt_; }

  /// The folder VELMORA_POSTED names, once read has found it to be one;
  /// null when there is none.
  const char* postedFolder() const { return postedFolder_; }

  /// The attachment folder: VELMORA_ATTACH_DIR's, else the one CNAMES.ADD
  /// gives the conference posted to; not known when neither does.
  const AttachmentStore& attachments() const { return attachments_; }

 private:
  Failure refuse(const char* name, const char* value);
  Failure refuseFor(const char* name, const char* value, const char* cause);

  static constexpr std::size_t kRefusalSize = 200;
  char refusal_[kRefusalSize] = "";
  // The folder posted files are moved into, as a host path, or null.
  const char* postedFolder_ = nullptr;
  char postedFolderPath_[kHostPathSize] = "";
  Receipt receipt_;
  Journal journal_;
  AttachmentStore attachments_;
  std::string skippedNote_;
};

/// Whether VELMORA_DRYRUN asks for a dry run (one of its "yes" values),
/// read afresh: also when the run ends before the environment is read.
bool dryRunAsked();

/// Whether VELMORA_CHARSET asks for UTF-8 (one of its "utf-8" values), read
/// afresh: the settings take the names of -t, -f and -s with it before the
/// environment is read (which refuses a value it does not know).
bool utf8TextAsked();

}  // namespace velmora
