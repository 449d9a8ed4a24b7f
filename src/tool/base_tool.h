// velmora-base's commands, each in its own file of this folder, and what
// they share: the tool's exit codes, its command line, loading a base for
// reading and the lock notice of a program without a screen. main.cc only
// hands the arguments to runBaseTool.
#pragma once

#include <string>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/index_files.h"
#include "platform/files.h"
#include "msgbase/inspect.h"

namespace velmora::tool {

constexpr int kToolOk = 0;
constexpr int kToolInconsistent = 1;
constexpr int kToolError = 2;

/// The board gives a conference's .NDX room for 4 message blocks of 1024
/// entries unless its setup says otherwise.
constexpr long kDefaultIndexBlocks = 4;

// The settings of one command line: its words and its options.
struct CommandLine {
  std::vector<std::string> words;
  std::vector<std::string> options;  // every option given, for the check of what a command takes
  bool raw = false, json = false, idx = false, noNdx = false, apply = false;
  long indexBlocks = kDefaultIndexBlocks;
  long from = 0, last = -1;
  bool toNameGiven = false;
  std::string toName;
  std::string attachDir;  ///< check --attach-dir: the conference's attachment folder
};

/// The usage error `text` on standard error, with the hint to --help; code 2.
int usageError(const char* text);
/// A whole number from 0 to `maximum`, the whole of `text`.
bool parseCount(const char* text, long maximum, long* value);
/// Reads the base at `path` for a command; false after its error line.
bool load(const std::string& path, BaseSummary* summary, std::vector<MessageRecord>* messages);
/// The lock notice of a program without a screen: the pause between
/// attempts, and a line on standard error at the first.
LockNotice waitingNotice();

/// A base and its indexes open for a change (kill, undelete, repair),
/// through the writer's own IndexFiles. The lock, a HeldBaseLock declared
/// after it, goes before the files close.
struct OpenBase {
  FileHandle base = kNoFile;
  IndexFiles indexes;
  OpenBase() = default;
  OpenBase(const OpenBase&) = delete;
  OpenBase& operator=(const OpenBase&) = delete;
  ~OpenBase() { closeFile(base); }
};

/// Takes the lock on bytes 16-21 of `files`' base as the writer does, with
/// waitingNotice; false, after the line that says so, when it stayed
/// locked.
bool lockForChange(const std::string& path, const OpenBase& files, HeldBaseLock* lock);

int create(const std::string& path, long indexBlocks, bool withIdx, bool withNdx);
int list(const std::string& path, const CommandLine& line);
int show(const std::string& path, const std::string& numberText, const CommandLine& line);
int check(const std::string& path, const CommandLine& line);
int changeKilled(const std::string& path, const std::vector<std::string>& numberTexts, bool kill);
int repair(const std::string& path, bool apply);
int pruneJournalFile(const std::string& path, const std::string& daysText);

/// Runs the command line and returns the tool's exit code; what it printed
/// has reached standard output, or the code is 2.
int runBaseTool(int argc, char** argv);

}  // namespace velmora::tool
