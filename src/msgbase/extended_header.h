// PCBoard 15.x extended headers: the 72-byte records a message may carry at
// the very start of its text, back to back, before its first line. The
// header's byte 126 tells that there are some, one bit per kind; the block
// count covers them, since they are part of the text.
//
// One record, field by field:
//    0   2  ident 0x40FF, little-endian: the bytes FF 40
//    2   7  function, blank-filled ("TO", "TO2", "FROM", "FROM2", "SUBJECT",
//           "ATTACH", "LIST", "REQRR", "ACKRR", "PACKOUT", ...)
//    9   1  ':'
//   10  60  text, blank-filled
//   70   1  status: 'N' none, 'R' read (for LIST)
//   71   1  0xE3, the line end (0x0D on double-byte systems)
//
// A reader stops at the first 72 bytes that do not begin with FF 40. The
// board keeps and does not show a function it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

namespace extended_header {
constexpr std::size_t kIdent = 0;
constexpr std::size_t kFunction = 2;
constexpr std::size_t kFunctionLength = 7;
constexpr std::size_t kColon = 9;
constexpr std::size_t kText = 10;
constexpr std::size_t kTextLength = 60;
constexpr std::size_t kStatus = 70;
constexpr std::size_t kEnd = 71;
constexpr std::size_t kSize = 72;
static_assert(kFunction == kIdent + 2 && kColon == kFunction + kFunctionLength);
static_assert(kText == kColon + 1 && kStatus == kText + kTextLength);
static_assert(kEnd == kStatus + 1 && kSize == kEnd + 1);

constexpr std::uint8_t kIdentFirst = 0xFF;
constexpr std::uint8_t kIdentSecond = 0x40;
constexpr std::uint8_t kLineEnd = 0xE3;
constexpr std::uint8_t kDoubleByteLineEnd = 0x0D;
constexpr char kStatusNone = 'N';
constexpr char kStatusRead = 'R';

/// The message header's byte that tells which records follow: 0 (or a
/// blank, 32) for none.
constexpr int kStatusByte = 126;
}  // namespace extended_header

/// The bits of the message header's byte 126, one per kind of record. Bit 5
/// is never one (a blank, 32, counts as no extended header).
constexpr std::uint8_t kExtendedTo = 1 << 0;       ///< TO, TO2
constexpr std::uint8_t kExtendedFrom = 1 << 1;     ///< FROM, FROM2
constexpr std::uint8_t kExtendedSubject = 1 << 2;  ///< SUBJECT
constexpr std::uint8_t kExtendedList = 1 << 3;     ///< LIST (carbon-copy list)
constexpr std::uint8_t kExtendedAttach = 1 << 4;   ///< ATTACH
constexpr std::uint8_t kExtendedReceipt = 1 << 6;  ///< REQRR, ACKRR

/// The most records one posted message carries: TO, TO2, FROM, FROM2,
/// SUBJECT, REQRR, PACKOUT and ATTACH.
constexpr int kMaxExtendedRecords = 8;
constexpr std::size_t kMaxExtendedBytes = kMaxExtendedRecords * extended_header::kSize;

/// Writes one record at `record` (72 bytes): `function` and `text` cut to
/// their fields and blank-filled, `status`, and the line end. Null texts
/// count as empty.
void encodeExtendedRecord(std::uint8_t record[extended_header::kSize], const char* function,
                          const char* text, char status);

/// The records of one message being posted, in the order they are stored,
/// and the bits they set in the header's byte 126.
struct ExtendedHeaders {
  std::uint8_t bytes[kMaxExtendedBytes] = {};
  std::uint16_t length = 0;  ///< a multiple of 72
  std::uint8_t status = 0;   ///< for byte 126

  /// Appends a record with status 'N' and sets `bit`; false, and nothing
  /// changes, when all kMaxExtendedRecords are taken.
  bool add(const char* function, const char* text, std::uint8_t bit);
  int count() const { return length / static_cast<int>(extended_header::kSize); }
};

/// One record as read back from a message's text, with the trailing blanks
/// of its function and text taken off.
struct ExtendedRecord {
  char function[extended_header::kFunctionLength + 1] = "";
  char text[extended_header::kTextLength + 1] = "";
  char status = ' ';
  /// The colon and the line end stand where they belong.
  bool wellFormed = false;
};

/// What reading the records at the start of a message's text found.
struct ExtendedRecords {
  int count = 0;  ///< records read, at most `max`
  int found = 0;  ///< records the text starts with, read or not
  /// The text ends inside a record: it begins with FF 40 but fewer than 72
  /// bytes are left.
  bool truncated = false;
  std::size_t bytes = 0;  ///< how far the records reach: found × 72
};

/// Reads the records at the start of the `length` bytes of a message's text
/// into `out` (at most `max` of them): every 72 bytes that begin with FF 40,
/// up to the first that do not.
ExtendedRecords readExtendedRecords(const std::uint8_t* text, std::size_t length, ExtendedRecord* out,
                                    int max);

/// The longest receiver or sender the records carry (TO and TO2, FROM and
/// FROM2: 60 characters each), and the longest subject (SUBJECT).
constexpr std::size_t kRecordNameLength = 2 * extended_header::kTextLength;
constexpr std::size_t kRecordSubjectLength = extended_header::kTextLength;
/// The width of the header's fixed receiver, sender and subject fields.
constexpr std::size_t kFixedFieldLength = 25;

/// The board's own text of a REQRR record.
inline constexpr char kReturnReceiptText[] = "Caller has requested a Return Receipt";

/// Whether `value` is too long for the header's fixed 25-byte field, its
/// trailing blanks not counted (the whole value, up to what the records
/// hold: a blank as its 26th character may have more behind it): it then
/// needs a record. Null counts as empty.
bool exceedsFixedField(const char* value);

/// The whole values of a message being posted, and what it asks of the
/// board. Null texts count as empty.
struct ExtendedValues {
  const char* receiver = "";  ///< as it is to be stored (upper-cased)
  const char* sender = "";    ///< likewise
  const char* subject = "";
  bool returnReceipt = false;  ///< a REQRR record
  const char* packOut = "";    ///< MM/DD/YY for a PACKOUT record, or ""
};

/// The records of a message with `values`, in the order they are stored: TO
/// (and TO2 for the characters from the 61st on) for a receiver longer than
/// the fixed field, FROM (FROM2) likewise, SUBJECT for a longer subject,
/// REQRR with the board's text, PACKOUT with its date (and, when it would be
/// the only record, a SUBJECT record with the subject as it is in front of
/// it: byte 126 has no bit of its own for PACKOUT). What the records
/// cannot hold (a name past 120 characters, a subject past 60) is cut;
/// trailing blanks are left out. None for values that all fit and nothing
/// asked.
ExtendedHeaders extendedHeadersFor(const ExtendedValues& values);

/// A message's records as stored: `length` bytes at `bytes` (none for
/// length 0).
struct StoredRecords {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
};

/// What the records at the start of a message's text carry, read back:
/// the whole receiver (TO and TO2 joined), sender (FROM and FROM2) and
/// subject, each where its record is there, and the REQRR and PACKOUT asked.
struct WholeValues {
  bool hasReceiver = false, hasSender = false, hasSubject = false;
  std::string receiver, sender, subject;
  bool returnReceipt = false;
  std::string packOut;  ///< "" without a PACKOUT record
};
WholeValues wholeValuesOf(const StoredRecords& records);

}  // namespace velmora
