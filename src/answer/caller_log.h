// The caller logs (CALLERx) as answer mode reads them.
//
// A caller log is a sequence of 64-byte records, each normally one line of
// the log. An entry header has "-" at offset 2 and ":" at offset 12 (a date
// "mm-dd-yy (hh:mm)" meets that); its caller's name begins at the first byte
// from offset 16 on whose value is 0x41 or above. A header naming the sender
// opens a capture: it and every record after it are taken, up to and
// including the next header naming the sender. A line beginning with "*" is
// ignored outside a capture. A last record shorter than 64 bytes is read as
// the bytes that are there.
#pragma once

#include <cstddef>
#include <memory>

#include "answer/header_index.h"
#include "compose/message_text.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "platform/kept_file.h"
#include "screen/status_screen.h"

namespace velmora {

/// One record of a caller log.
constexpr std::size_t kCallerRecordSize = 64;
/// The record buffer: the record, its zero byte, and room for the growth
/// of 64 tabs under cleanLine.
constexpr std::size_t kCallerRecordBufferSize = kCallerRecordSize * 5 + 1;
/// Where an entry header keeps its marks and where its name may begin.
constexpr std::size_t kHeaderDashOffset = 2;
constexpr std::size_t kHeaderColonOffset = 12;
constexpr std::size_t kHeaderNameOffset = 16;
/// The separator above the caller records: this many asterisks and a LineEnd.
constexpr std::size_t kSeparatorAsterisks = 71;

/// The reader of the caller logs, owned by the answer driver for the whole
/// run: the first logs stay open from one record to the next while they
/// are unchanged, and the header index keeps their entry headers.
class CallerLogs {
 public:
  CallerLogs();
  ~CallerLogs();
  CallerLogs(const CallerLogs&) = delete;
  CallerLogs& operator=(const CallerLogs&) = delete;

  /// Appends the separator line of 71 asterisks and the entries of `sender`
  /// from every caller log of `logs` to `text`, the records cleaned as
  /// `alterLowAscii` says and cut at `ceiling` (callerRecordCeiling, less
  /// the room of the message's extended header records); records are taken
  /// while the body holds fewer than kCallerTakeLimit bytes less `records`,
  /// that room. Each log's name and its last record go to `screen`. Fails
  /// with code 12 for a log that is not there.
  Status append(MessageText& text, StatusScreen& screen, const FileList& logs, const char* sender,
                std::uint16_t ceiling, bool alterLowAscii, std::uint16_t records = 0);

  /// How many times a log has been read from start to end (the other reads
  /// came from the header index).
  unsigned long fullReads() const { return fullReads_; }

  /// The most logs kept open: a bound keeps the handles few.
  static constexpr int kKeptLogs = 32;

 private:
  KeptFile kept_[kKeptLogs];
  HeaderIndex index_;
  std::unique_ptr<char[]> block_;  // a block of whole records
  char record_[kCallerRecordBufferSize];
  unsigned long fullReads_ = 0;
};

/// True if the first `length` bytes of `record` (at most 64; bytes behind
/// them count as zero) are an entry header.
bool isEntryHeader(const char* record, std::size_t length);

/// The caller's name of an entry header: where it starts in `record`, and
/// its length up to the first zero byte or the record's end; 0 when the
/// header names nobody.
std::size_t entryHeaderName(const char* record, std::size_t length, const char** name);

/// True if a name of `nameLength` bytes begins with `sender` (byte for byte,
/// case as written). An empty sender names nobody.
bool nameBeginsWithSender(const char* name, std::size_t nameLength, const char* sender);

}  // namespace velmora
