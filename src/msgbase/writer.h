// The message base writer: appends one message at a time.
//
// A BaseWriter keeps the base file and its indexes (the .NDX, the .IDX or
// both, as the board keeps them: IndexFiles) open from one message to the
// next, for as long as it is asked for the same base. For each message it
// takes the lock on bytes 16-21 of the base (the BaseHeader's lock field,
// an fcntl write lock that other programs see), reads the BaseHeader,
// numbers the message (refusing a header that its own index and messages
// show to be set back), writes its entry into each index, appends its
// header and text in one write, rewrites the BaseHeader, unlocks and writes
// the files out to the disk. Every failure comes back as a value, with the lock released
// and the base as whole as the failure left it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/failure.h"
#include "msgbase/base_lock.h"
#include "msgbase/format.h"
#include "msgbase/index_files.h"
#include "msgbase/receipt.h"
#include "platform/files.h"

namespace velmora {

/// The text of a message: `length` bytes of lines, each ended by LineEnd
/// (0xE3); the length always travels with the bytes.
struct MessageTextView {
  const char* bytes = "";
  std::uint16_t length = 0;
};

/// One message to post. The names go into the header upper-cased and cut to
/// 25; the subject as given. Null texts count as empty.
struct Message {
  const char* receiver = "";
  const char* sender = "";
  const char* subject = "";
  const char* date = "";  ///< mm-dd-yy
  const char* time = "";  ///< hh:mm
  bool receiverOnly = false;
  bool echo = false;
  MessageTextView text;
  MessageSource source;
};

class Journal;

struct WriterOptions {
  bool fastInsert = false;  ///< -z: no lock, no commit
  bool dryRun = false;      ///< plan every message on standard output, write nothing
  LockNotice lockNotice;    ///< empty: try again at once
  /// The journal the writer keeps (VELMORA_JOURNAL), or null for none: a
  /// message it knows as posted to the base is skipped (post gives 0), every
  /// other one is recorded in it once committed. Under fast insert the base
  /// and its indexes are then written out to the disk before the record.
  Journal* journal = nullptr;
};

class BaseWriter {
 public:
  explicit BaseWriter(WriterOptions options);
  ~BaseWriter();
  BaseWriter(const BaseWriter&) = delete;
  BaseWriter& operator=(const BaseWriter&) = delete;

  /// Opens the base at `basePath` and each of its indexes that exists
  /// (basePath + ".NDX", basePath + ".IDX") for posting; a base that is
  /// already open under the same path stays open, and any other is closed
  /// first. Fails with code 2 when the base or both indexes are missing and
  /// code 4 when one that exists cannot be opened.
  Status open(const char* basePath);
  /// Appends `message` to the open base and returns the number it was
  /// given, or 0 for a message the journal holds as posted already. The
  /// text must be below 8064 bytes.
  Result<std::int32_t> post(const Message& message);
  /// Closes the base and its indexes; the next open opens afresh.
  void close();

 private:
  Status lock();
  void unlock();
  Failure writeFailure(int errorNumber, bool locked);
  std::int64_t indexedHeaderAt(std::int64_t n, std::int64_t low, std::int64_t length,
                               std::uint8_t header[message_header::kSize]);
  std::int64_t interruptedPostingAt(std::int64_t announcedEnd, std::int64_t length,
                                    std::int64_t high);
  Failure badHeader();
  Failure journalFailure(int code, const char* reason);

  WriterOptions options_;
  FileHandle baseFile_ = kNoFile;
  IndexFiles indexes_;
  std::string path_;  ///< the open base's path as given
  std::uint8_t baseHeader_[base_header::kSize] = {};
  // A dry run writes nothing, so the base's header does not move on: the
  // messages and blocks it has planned since the files were opened number
  // the next one.
  std::int32_t plannedMessages_ = 0;
  std::int64_t plannedBlocks_ = 0;
  // The base as this writer's last posting left it: its high message number
  // and its length. A base found just so again ends with that message, and
  // no interrupted posting can lie behind it; the look for one is left out.
  std::int64_t postedHigh_ = -1;
  std::int64_t postedLength_ = -1;
  // One buffer for the message header and its text blocks, so the append is
  // a single write: a run stopped between two writes would leave a header
  // without its text.
  std::uint8_t appendBuffer_[message_header::kSize + kTextBufferSize];
};

}  // namespace velmora
