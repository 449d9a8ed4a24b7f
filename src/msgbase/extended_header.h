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

}  // namespace velmora
