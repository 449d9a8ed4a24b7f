// Receipts: one JSON line for every message posted, for the script that ran
// the program (VELMORA_RECEIPT=FILE), and the same line as the plan of a dry
// run on standard output (VELMORA_DRYRUN=1).
//
// A line is one JSON object:
//   {"base":"MSGS","number":1235,"block":4711,"receiver":"ALL",
//    "sender":"SYSOP (VELMORA PROCESS)","subject":"TXT: NEWS.TXT",
//    "date":"01-15-24","time":"14:05","receiverOnly":false,"echo":false,
//    "source":"text","file":"NEWS.TXT","part":1,"carbonCopy":false,
//    "bytes":1234}
// A message with a file attached ends with "attachment", the name it is
// stored under in the attachment folder ("NODES.000"); a plan line names
// the one it would take. A plan line begins with "dryRun":true. The names are the header's fields
// as stored (upper-cased, cut to 25, without the blanks that fill them),
// converted from code page 437 to UTF-8; control bytes are \u escapes. A
// message with PCBoard 15.x extended headers gives the whole values there
// instead: "receiver" the TO and TO2 records joined, "sender" FROM and
// FROM2, "subject" SUBJECT, each where the message has it; and two fields
// more where it asks for them, "returnReceipt":true (a REQRR record) and
// "packOut":"MM/DD/YY" (a PACKOUT record), before "source". "bytes" is the
// text's length, the records not counted.
// Paths are bytes of the file system: what is UTF-8 in them stays so, any
// other byte is read as code page 437. "part" is the part of a text file,
// the message's place in a capture, or the record's in an answer file,
// counted from 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/failure.h"
#include "msgbase/extended_header.h"
#include "platform/files.h"

namespace velmora {

/// What a message was made from; the drivers give it with each message, and
/// receipts and plan lines name it.
struct MessageSource {
  const char* kind = "text";  ///< "text", "capture" or "answer"
  const char* file = "";      ///< the input file
  unsigned part = 0;          ///< from 1; see the top of this file
  bool carbonCopy = false;    ///< a copy to a carbon-copy receiver
  /// The stored name of the file attached to the message in the attachment
  /// folder ("NODES.000"), set by the writer; "" for none.
  char attachment[13] = "";
};

/// Room for one line: two paths of up to kMaxReceiptPath bytes, and the
/// whole names and subject, each byte of them up to six in JSON, and the
/// rest.
constexpr std::size_t kMaxReceiptPath = 1024;
constexpr std::size_t kReceiptLineSize =
    2 * 6 * kMaxReceiptPath + 6 * (2 * kRecordNameLength + kRecordSubjectLength) + 1024;

/// The receipt file of the run (VELMORA_RECEIPT), owned by the run and
/// handed to the writer.
class Receipt {
 public:
  Receipt() = default;
  Receipt(const Receipt&) = delete;
  Receipt& operator=(const Receipt&) = delete;
  ~Receipt();

  /// Opens the receipt file for appending, creating it with mode 0600.
  /// Fails with code 5 and "VELMORA_RECEIPT=path" when it cannot.
  Status open(const char* path);
  /// Whether a receipt file is open.
  bool isOpen() const { return file_ != kNoFile; }
  /// Whether the open receipt file is the same file (device and inode) as
  /// the open `file`; false when no receipt file is open.
  bool isFile(FileHandle file) const;
  /// The failure of code 5 and "VELMORA_RECEIPT=path": the receipt file is
  /// the message base, its index or the commit record.
  Failure refused() const;

  /// Appends the receipt line of the message just posted: `header` is its
  /// 128-byte MessageHeader as written, `block` the block it begins at.
  /// Fails with code 13 when the line cannot be written.
  Status write(const char* basePath, const std::uint8_t* header, std::int32_t block,
               std::uint16_t textLength, const MessageSource& source, StoredRecords records = {});

 private:
  FileHandle file_ = kNoFile;
  // The path as given, for the messages; cut, it still names the setting.
  char path_[kMaxReceiptPath + 1] = "";
  char line_[kReceiptLineSize];
};

/// Writes the plan line of a message a dry run would post to standard
/// output; fails with code 13 when it cannot be written.
Status writePlanLine(const char* basePath, const std::uint8_t* header, std::int32_t block,
                   std::uint16_t textLength, const MessageSource& source, StoredRecords records = {});

/// Writes `path` as a JSON string, quotes included, into `out` (`size`
/// bytes, zero-terminated), as the lines write their paths: UTF-8 as it is,
/// any other byte as code page 437; returns its length. Cut to what fits.
std::size_t formatJsonPath(char* out, std::size_t size, const char* path);

/// Formats the line of a message into `out` (kReceiptLineSize bytes), ended
/// by "\n" and a zero byte; returns its length. Paths longer than
/// kMaxReceiptPath are cut. `records` are the message's extended header
/// records as stored.
std::size_t formatReceiptLine(char* out, bool plan, const char* basePath,
                              const std::uint8_t* header, std::int32_t block,
                              std::uint16_t textLength, const MessageSource& source,
                              StoredRecords records = {});

}  // namespace velmora
