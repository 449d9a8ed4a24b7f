/*
 * Keeps a count per input file of messages queued, committed and skipped, and turns the counts
 * into file moves, the notes for standard error and the log line. setRun comes first: it ties each
 * file to its state, and before it the events reach only the run's totals. A commit, a leftOut or
 * a file's end may each be the event that completes a file, so each of the three tries
 * moveIfPosted. notes and logLine only read what has gathered. The settings and the file list are
 * held by pointer and must outlive the report.
 */
#include "front/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exit.h"
#include "core/identity.h"
#include "msgbase/commit_record.h"
#include "msgbase/receipt.h"
#include "platform/file_move.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

// What the exit's part of a log line may take: the message and its cause.
constexpr std::size_t kExitRoom = 1200;

// The part behind the last slash or backslash, so C:\PCB\A.TXT gives A.TXT. The result points into
// `path` and lives only as long as it does.
const char* nameOf(const char* path) {
  const char* name = path;
  for (const char* at = path; *at; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  return name;
}

// A log line in the making: control bytes (a bell, the escape of a screen
// code, a line end in a file name) are written as "?", and lists of names
// are cut to the room left.
class LineBuilder {
 public:
  explicit LineBuilder(std::size_t room) : room_(room) {}

  void put(const char* text) {
    for (const char* at = text; *at; ++at) {
      // Unsigned, because with a signed char the bytes from 0x80 up would be negative and all come
      // out as "?".
      unsigned char c = static_cast<unsigned char>(*at);
      line_ += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
  }
  void put(const std::string& text) { put(text.c_str()); }

  // "; HEAD: a, b, c and 12 more" for `total` names of which `names` holds
  // the first.
  void list(const char* head, const std::vector<std::string>& names, std::size_t total) {
    put("; ");
    put(head);
    put(":");
    std::size_t shown = 0;
    for (const std::string& name : names) {
      // 2 for the separator and 24 kept back for the closing count: " and 12 more" takes 12. The
      // first name that does not fit ends the list, so the count covers all that follow it.
      if (line_.size() + name.size() + 2 + 24 > room_) break;
      put(shown == 0 ? " " : ", ");
      put(name);
      ++shown;
    }
    // `total` may be larger than `names`, so names the caller did not pass are counted too. With
    // none shown the text reads "HEAD: 5 more".
    if (shown < total) {
      char more[40];
      std::snprintf(more, sizeof more, "%s%zu more", shown == 0 ? " " : " and ", total - shown);
      put(more);
    }
  }

  std::string& text() { return line_; }

 private:
  std::string line_;
  std::size_t room_;
};

// Whether `message` ends with ": cause]", the bracket closing the name the
// message gives.
bool endsWithCause(const char* message, const char* cause) {
  std::size_t messageLength = std::strlen(message);
  std::size_t causeLength = std::strlen(cause);
  // The 3 are the colon and space before the cause and the bracket after it. A cause of 25
  // characters needs a message of at least 28; a shorter one would put `tail` before its start.
  if (messageLength < causeLength + 3) return false;
  const char* tail = message + messageLength - causeLength - 3;
  return tail[0] == ':' && tail[1] == ' ' && std::memcmp(tail + 2, cause, causeLength) == 0 &&
         tail[causeLength + 2] == ']';
}

std::string countOf(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunReport::setRun(const RunSettings& settings, const FileList& files, const char* postedFolder) {
  settings_ = &settings;
  files_ = &files;
  postedFolder_ = postedFolder ? postedFolder : "";
  states_.assign(static_cast<std::size_t>(files.fileCount), FileState{});
  entries_.clear();
  // The map is keyed by the pointer, not by the text, so a source is found only when its `file` is
  // this very entry. A path named twice through two pointers thus keeps two states.
  for (int i = 0; i < files.fileCount && i < kFileListSize; ++i) entries_[files.entries[i]] = i;
}

int RunReport::entryOf(const char* file) const {
  auto found = entries_.find(file);
  return found == entries_.end() ? -1 : found->second;
}

void RunReport::queued(const MessageSource& source) {
  int entry = entryOf(source.file);
  if (entry >= 0) ++states_[static_cast<std::size_t>(entry)].queued;
}

void RunReport::skipped(const MessageSource& source) {
  ++skippedMessages_;
  int entry = entryOf(source.file);
  if (entry >= 0) ++states_[static_cast<std::size_t>(entry)].skipped;
}

// The message was counted as queued earlier, so it passes from one count to the other and
// `committed` can still catch up: of 3 queued, 1 left out and 2 committed makes 2 of 2.
void RunReport::leftOut(const MessageSource& source) {
  ++skippedMessages_;
  int entry = entryOf(source.file);
  if (entry < 0) return;
  FileState& state = states_[static_cast<std::size_t>(entry)];
  if (state.queued > 0) --state.queued;
  ++state.skipped;
  moveIfPosted(entry);
}

void RunReport::committed(const MessageSource& source, std::int32_t number) {
  // The first commit sets both ends; later ones may come in any order. The count must go up after
  // these two lines, which use it to know the first.
  if (postedMessages_ == 0 || number < lowest_) lowest_ = number;
  if (postedMessages_ == 0 || number > highest_) highest_ = number;
  ++postedMessages_;
  if (source.attachment[0]) attached_.emplace_back(source.attachment);
  int entry = entryOf(source.file);
  if (entry < 0) return;
  ++states_[static_cast<std::size_t>(entry)].committed;
  moveIfPosted(entry);
}

void RunReport::fileEnded(const char* file) {
  int entry = entryOf(file);
  if (entry < 0) return;
  states_[static_cast<std::size_t>(entry)].ended = true;
  moveIfPosted(entry);
}

void RunReport::moveIfPosted(int entry) {
  FileState& state = states_[static_cast<std::size_t>(entry)];
  // Until the file has ended, more messages may be queued, and 1 committed of 1 queued proves
  // nothing. The last test keeps a file without any message in place.
  if (!state.ended || state.moved || state.committed != state.queued || state.committed + state.skipped == 0) return;
  // After the first failed move no other is tried; the files that follow stay where they are.
  if (postedFolder_.empty() || settings_->inputMode == InputMode::kAnswer || !moveFailure_.ok()) return;
  const char* path = files_->entries[entry];
  // The same file named again further on is moved after its last posting.
  for (int later = entry + 1; later < files_->fileCount; ++later) {
    if (equalsIgnoringCase(files_->entries[later], path)) return;
  }
  // Piped input (/dev/stdin, a FIFO) and links stay: only a file itself moves.
  if (!isPlainFile(path)) return;
  // Nor is a file the run itself keeps (a wildcard that matched the base).
  FileHandle file = openReadOnly(path);
  const char* kept = file != kNoFile ? runFileAt(file, true) : nullptr;
  closeFile(file);
  if (kept) {
    moveNotes_.push_back(std::string(kProgramName) + ": [" + path + "] is not moved: " + kept + "\n");
    return;
  }
  // Set before the move is tried, so that no later event starts it again; a failed move takes it
  // back below.
  state.moved = true;
  char target[kHostPathSize];
  if (settings_->dryRun) {
    // The plan says where the file would go; nothing moves.
    if (!moveTarget(path, postedFolder_.c_str(), target, sizeof target)) return;
    char from[2 * 6 * kMaxReceiptPath], to[2 * 6 * kMaxReceiptPath];
    formatJsonPath(from, sizeof from, path);
    formatJsonPath(to, sizeof to, target);
    std::printf("{\"dryRun\":true,\"move\":%s,\"to\":%s}\n", from, to);
    ++movedFiles_;
    return;
  }
  OsStatus moved = moveIntoFolder(path, postedFolder_.c_str(), target, sizeof target);
  if (moved.ok()) {
    ++movedFiles_;
    return;
  }
  state.moved = false;
  const char* reason = moved.text();
  moveNotes_.push_back(std::string(kProgramName) + ": cannot move [" + path + "] into [" + postedFolder_ +
                       "]: " + reason + "\n");
  moveFailure_ = Failure{kExitDosError, "VELMORA_POSTED=" + postedFolder_ + ": " + reason};
}

std::string RunReport::notes() const {
  std::string notes;
  if (settings_ && files_ && settings_->inputMode == InputMode::kCapture) {
    std::vector<std::string> named;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const FileState& state = states_[i];
      // A file the run never reached has zero counts as well; only one that has ended is known to
      // hold nothing.
      if (!state.ended || state.queued + state.skipped != 0) continue;
      std::string name = files_->entries[i];
      bool again = false;
      for (const std::string& n : named) again = again || n == name;
      if (again) continue;
      named.push_back(name);
      notes += std::string(kProgramName) + ": no captured message in [" + name + "]\n";
    }
  }
  for (const std::string& note : moveNotes_) notes += note;
  if (files_ && files_->leftCount > 0) {
    notes += std::string(kProgramName) + ": " + countOf(static_cast<unsigned>(files_->leftCount), "file", "files") +
             " left for the next run (a run takes " + std::to_string(kFileListMax) + ")\n";
  }
  return notes;
}

// false leaves VELMORA_LOG out of the comparison, since the log would otherwise match itself.
const char* RunReport::damagedBy(FileHandle log) const { return runFileAt(log, false); }

// Compares open files, not path names, so a second spelling of the same path is recognised. Each
// candidate is opened for reading only and closed again at once.
const char* RunReport::runFileAt(FileHandle file, bool withLog) const {
  // Named, whether or not the run came as far as opening them.
  const struct {
    const char* variable;
    const char* why;
  } named[] = {{"VELMORA_RECEIPT", "it is the receipt file"},
               {"VELMORA_JOURNAL", "it is the journal"},
               {withLog ? "VELMORA_LOG" : nullptr, "it is the log"}};
  for (const auto& n : named) {
    if (!n.variable) continue;
    const char* path = std::getenv(n.variable);
    if (!path || !*path) continue;
    FileHandle other = openHostReadOnly(path);
    bool same = isSameFile(other, file);
    closeFile(other);
    if (same) return n.why;
  }
  if (!settings_ || !settings_->messageBasePath[0]) return nullptr;
  std::string base = settings_->messageBasePath;
  for (const char* suffix : {"", ".NDX", ".IDX", kCommitRecordSuffix}) {
    FileHandle other = openReadOnly((base + suffix).c_str());
    bool same = isSameFile(other, file);
    closeFile(other);
    if (!same) continue;
    // Compares addresses, which is enough because the loop's list holds this very constant. Of the
    // rest, the empty suffix is the base itself.
    if (suffix == kCommitRecordSuffix) return "it is the commit record of the message base";
    return *suffix ? "it is an index of the message base" : "it is the message base";
  }
  return nullptr;
}

std::string RunReport::logLine(int code, const char* message, const char* cause) const {
  // Lists may fill 4096 - 1200 = 2896 bytes; the exit part is built apart and cut to 1199. With
  // the line end that makes 4096, so long lists of names do not push the exit code out.
  LineBuilder line(kMaxLogLine - kExitRoom);
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d ", started_.year, started_.month, started_.day,
                started_.hour, started_.minute, started_.second);
  line.put(when);
  line.put(kProgramName);
  line.put(" ");
  line.put(kVersion);
  if (settings_ && settings_->messageBasePath[0]) {
    line.put(" base ");
    line.put(settings_->messageBasePath);
  }
  line.put(": ");
  unsigned postedFiles = 0;
  std::vector<std::string> skippedNames, partNames, unpostedNames, capturelessNames;
  unsigned notReached = 0;
  // In answer mode every message comes from the answer file's records; the
  // caller logs are read, never posted file by file.
  bool answerMode = settings_ && settings_->inputMode == InputMode::kAnswer;
  for (std::size_t i = 0; i < states_.size() && !answerMode; ++i) {
    const FileState& s = states_[i];
    const char* path = files_->entries[i];
    if (s.committed > 0) ++postedFiles;
    if (s.skipped > 0) skippedNames.emplace_back(nameOf(path));
    // A file that has not ended is not posted, even when its counts agree.
    bool posted = s.ended && s.committed == s.queued;
    if (!posted && s.committed + s.skipped > 0) {
      // Skipped messages count as posted, by an earlier run: 1 skipped, and 1 committed of 2
      // queued, gives "(2 messages posted)".
      partNames.push_back(std::string(path) + " (" + countOf(s.committed + s.skipped, "message", "messages") +
                          " posted)");
    } else if (!posted && s.queued > 0) {
      unpostedNames.emplace_back(nameOf(path));
    } else if (!s.ended && s.queued == 0) {
      ++notReached;
    } else if (s.ended && s.queued + s.skipped == 0 && settings_->inputMode == InputMode::kCapture) {
      capturelessNames.emplace_back(path);
    }
  }
  if (postedMessages_ == 0) {
    line.put("posted no messages");
  } else {
    line.put("posted " + countOf(postedMessages_, "message", "messages") + ", " + std::to_string(lowest_));
    // Three messages numbered 101 to 103 read "posted 3 messages, 101-103"; a single one reads
    // "posted 1 message, 101".
    if (highest_ != lowest_) line.put("-" + std::to_string(highest_));
    if (answerMode) {
      line.put(", from the answer file ");
      line.put(settings_->answerFilePath);
    } else {
      line.put(", from " + countOf(postedFiles, "file", "files"));
    }
  }
  if (!attached_.empty()) {
    std::string head = "attached " + countOf(static_cast<unsigned>(attached_.size()), "file", "files") + " in " +
                       attachFolder_;
    line.list(head.c_str(), attached_, attached_.size());
  }
  if (skippedMessages_ > 0) {
    std::string head = "the journal skipped " + countOf(skippedMessages_, "message", "messages") +
                       " already posted, of " + countOf(static_cast<unsigned>(skippedNames.size()), "file", "files");
    line.list(head.c_str(), skippedNames, skippedNames.size());
  }
  if (movedFiles_ > 0) {
    line.put("; " + std::string(settings_->dryRun ? "would move " : "moved ") +
             countOf(movedFiles_, "file", "files") + " into ");
    line.put(postedFolder_);
  }
  if (!partNames.empty()) line.list("partly posted, left in place", partNames, partNames.size());
  if (!unpostedNames.empty()) line.list("not posted, left in place", unpostedNames, unpostedNames.size());
  if (!capturelessNames.empty()) line.list("no captured message in", capturelessNames, capturelessNames.size());
  if (notReached > 0) line.put("; " + countOf(notReached, "file", "files") + " not reached");
  if (files_ && !files_->unmatched.empty()) {
    line.list("no file matches", files_->unmatched, files_->unmatched.size());
  }
  if (files_ && files_->leftCount > 0) {
    std::vector<std::string> names;
    for (const std::string& path : files_->leftNames) names.emplace_back(nameOf(path.c_str()));
    std::string head = countOf(static_cast<unsigned>(files_->leftCount), "file", "files") +
                       " left for the next run (a run takes " + std::to_string(kFileListMax) + ")";
    // leftCount is the total, so files that leftNames does not hold still show in "and N more".
    line.list(head.c_str(), names, static_cast<std::size_t>(files_->leftCount));
  }
  std::string& text = line.text();
  // The exit: its code, the message and the cause, cut to what is left.
  LineBuilder end(kExitRoom);
  end.put("; exit " + std::to_string(code));
  if (message && *message) {
    end.put(" ");
    end.put(message);
  }
  // A message that already ends with the cause, as a refused setting's or
  // attachment's does ("[VELMORA_JOURNAL=/x/j: No such file or directory]"),
  // is not given it a second time.
  if (cause && *cause && !(message && endsWithCause(message, cause))) {
    end.put(": ");
    end.put(cause);
  }
  std::string& tail = end.text();
  if (tail.size() > kExitRoom - 1) tail.resize(kExitRoom - 1);
  text += tail;
  // put does not look at the room, so very long paths can still overrun it; this last cut holds
  // the limit.
  if (text.size() > kMaxLogLine - 1) text.resize(kMaxLogLine - 1);
  // Added directly, since put would write the line end as "?".
  text += "\n";
  return text;
}

}  // namespace velmora
