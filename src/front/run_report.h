// What a run did, told once at its end: the notes on standard error and
// the line of the run log (VELMORA_LOG), and, as the messages are
// committed, each input file moved aside into VELMORA_POSTED.
//
// The report hears every message through the writer's PostingWatch. A file
// counts as posted once the driver has handed over all of its messages and
// each of them is committed or was left out by the journal (posted by an
// earlier run): only then is it moved. A file of which a message is not
// committed stays where it is, and the log names it. A run stopped between
// the commit and the move leaves a posted file in place; with the journal,
// the next run leaves out all of its messages and then moves it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/posting_watch.h"
#include "platform/dos_time.h"
#include "platform/files.h"

namespace velmora {

/// The longest log line, its line end included; lists of names are cut to
/// fit ("and 40 more").
constexpr std::size_t kMaxLogLine = 4096;

class RunReport : public PostingWatch {
 public:
  /// A report of the run that began at `started`.
  explicit RunReport(const LocalDateTime& started) : started_(started) {}

  /// The run's settings and files, once they are read; `postedFolder` is
  /// the folder posted files go to, or null or "" for none. Until then the
  /// report knows only the outcome.
  void setRun(const RunSettings& settings, const FileList& files, const char* postedFolder);

  /// The folder files attached to messages are stored in (a host path), or
  /// "" for none: the log names it with the stored names.
  void setAttachFolder(const std::string& folder) { attachFolder_ = folder; }

  void queued(const MessageSource& source) override;
  void skipped(const MessageSource& source) override;
  void leftOut(const MessageSource& source) override;
  void committed(const MessageSource& source, std::int32_t number) override;
  void fileEnded(const char* file) override;

  /// The first move that failed, as a failure of code 13
  /// ("VELMORA_POSTED=DIR: reason"); ok when every move went.
  Status moveOutcome() const { return moveFailure_; }

  /// The lines for standard error at the end of the run, each ended by
  /// "\n": a file of captures that held none, a file that could not be
  /// moved, the files left for the next run.
  std::string notes() const;

  /// The run log's line for the run's end with `code`, the exit message's
  /// text `message` ("" for code 0) and its `cause` (""), ended by "\n":
  /// no control bytes, at most kMaxLogLine bytes.
  std::string logLine(int code, const char* message, const char* cause) const;

  /// Why a line appended to the open `log` would damage a file of the run
  /// ("it is the message base"), or null when it would not: the log is not
  /// the base, one of its indexes, the journal or the receipt file.
  const char* damagedBy(FileHandle log) const;

 private:
  struct FileState {
    unsigned queued = 0;
    unsigned committed = 0;
    unsigned skipped = 0;
    bool ended = false;
    bool moved = false;
  };

  int entryOf(const char* file) const;
  const char* runFileAt(FileHandle file, bool withLog) const;
  void moveIfPosted(int entry);

  LocalDateTime started_;
  const RunSettings* settings_ = nullptr;
  const FileList* files_ = nullptr;
  std::string postedFolder_;
  std::string attachFolder_;
  /// The stored names of the files attached to the messages committed.
  std::vector<std::string> attached_;
  std::unordered_map<const char*, int> entries_;
  std::vector<FileState> states_;
  unsigned postedMessages_ = 0;
  std::int32_t lowest_ = 0;
  std::int32_t highest_ = 0;
  unsigned skippedMessages_ = 0;
  unsigned movedFiles_ = 0;
  Status moveFailure_;
  std::vector<std::string> moveNotes_;
};

}  // namespace velmora
