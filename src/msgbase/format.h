// The PCBoard 14.x message base on disk.
//
// The base file is a sequence of 128-byte blocks, numbered from 1; block k
// holds bytes (k - 1) * 128 to k * 128 - 1. Block 1 is the BaseHeader. Every
// message after it is one block holding its MessageHeader, followed at once
// by the blocks of its text: the lines, each ended by LineEnd (0xE3), then
// 128 - (length mod 128) spaces (1 to 128), so an empty text still takes one
// block of spaces. The index file (the base path + ".NDX") is a flat array of
// MbfSingle block numbers: the entry of message n lies at (n - low) * 4.
// PCBoard 15.x finds messages through a second index, the base path +
// ".IDX": one 64-byte record per message from the low number on, little-endian
// integers. A board keeps either index or both.
//
// Layouts are read and written field by field at these offsets.
#pragma once

#include <cstdint>

namespace velmora {

constexpr int kBlockSize = 128;
constexpr int kIndexEntrySize = 4;

/// The index file's name: the base path with this appended, nothing removed.
inline constexpr char kIndexSuffix[] = ".NDX";

/// The 15.x index's name: the base path with this appended.
inline constexpr char kIdxSuffix[] = ".IDX";

/// The longest text a message takes: the body buffer holds 63 blocks, and the
/// fill needs at least one byte of it.
constexpr int kMaxTextBlocks = 63;
constexpr int kTextBufferSize = kMaxTextBlocks * kBlockSize;
constexpr int kMaxTextLength = kTextBufferSize - 1;

/// Message numbers run from 1 to this.
constexpr std::int32_t kMaxMessageNumber = 999999;

/// Block numbers the index can hold exactly (the MbfSingle mantissa).
constexpr std::int32_t kMaxBlockNumber = (1 << 24) - 1;

/// Entries per "message block" of a conference's setup: the board allocates
/// its index in these.
constexpr int kIndexEntriesPerMessageBlock = 1024;

/// Block 1 of the base file.
///   0  4  high message number (MbfSingle): the newest message
///   4  4  low message number (MbfSingle): the number of index entry 0
///   8  4  active messages (MbfSingle)
///  12  4  not interpreted; written back as read
///  16  6  lock field: the inter-process lock covers exactly these bytes;
///         never examined or changed
///  22 106 not interpreted; written back as read
namespace base_header {
constexpr int kHigh = 0;
constexpr int kLow = 4;
constexpr int kActive = 8;
constexpr int kLockOffset = 16;
constexpr int kLockLength = 6;
constexpr int kSize = 128;
static_assert(kLockOffset + kLockLength == 22 && kSize == kBlockSize);
}  // namespace base_header

/// The first block of every message, as the writer fills it (all spaces
/// first, then the fields):
///   0   1  status: '*' receiver-only, ' ' public (the board uses more letters)
///   1   4  message number (MbfSingle)
///   5   4  reference number (MbfSingle): 0 from us; the board's replies set it
///   9   1  block count, this header block included
///  10   8  date mm-dd-yy (zero-filled if shorter)
///  18   5  time hh:mm (zero-filled if shorter)
///  23  25  receiver, upper case, space-filled
///  48  10  zero bytes from us; the board keeps a reply date, time and flag here
///  58  25  sender, upper case, space-filled
///  83  25  subject as given, space-filled
/// 108  12  spaces from us; the board keeps a password here
/// 120   1  active flag 0xE1
/// 121   1  echo flag 'E' or ' '
/// 122   5  zero bytes
/// 127   1  space
namespace message_header {
constexpr int kStatus = 0;
constexpr int kNumber = 1;
constexpr int kReference = 5;
constexpr int kBlockCount = 9;
constexpr int kDate = 10;
constexpr int kDateLength = 8;
constexpr int kTime = 18;
constexpr int kTimeLength = 5;
constexpr int kReceiver = 23;
constexpr int kReply = 48;
constexpr int kReplyLength = 10;
constexpr int kSender = 58;
constexpr int kSubject = 83;
constexpr int kNameLength = 25;
constexpr int kPassword = 108;
constexpr int kPasswordLength = 12;
constexpr int kActiveFlag = 120;
constexpr int kEchoFlag = 121;
constexpr int kZeros = 122;
constexpr int kZerosLength = 5;
constexpr int kLast = 127;
constexpr int kSize = 128;
constexpr std::uint8_t kActive = 0xE1;
/// The active flag of a message the board has killed.
constexpr std::uint8_t kKilled = 0xE2;
constexpr std::uint8_t kEcho = 'E';
constexpr std::uint8_t kReceiverOnly = '*';
constexpr std::uint8_t kPublic = ' ';
/// The board's reply fields inside bytes 48-57.
constexpr int kReplyDate = 48;
constexpr int kReplyTime = 52;
constexpr int kReplyTimeLength = 5;
constexpr int kReplyFlag = 57;
static_assert(kReceiver + kNameLength == kReply && kReply + kReplyLength == kSender);
static_assert(kReplyFlag + 1 == kSender && kDate + kDateLength == kTime && kTime + kTimeLength == kReceiver);
static_assert(kSubject + kNameLength == kPassword);
static_assert(kPassword + kPasswordLength == kActiveFlag);
static_assert(kZeros + kZerosLength == kLast && kLast + 1 == kSize);
}  // namespace message_header

/// The two bytes with which a 15.x board's extended header begins, at the
/// start of a message's text (and of each further one, behind the record
/// before it): the board takes any text that begins with them for one.
inline constexpr std::uint8_t kExtendedHeaderMark[2] = {0xFF, 0x40};

/// One record of the .IDX index. The record of message n lies at
/// (n - low) * 64; there is no header record, and the file covers low..high
/// only (the board does not allocate it ahead). Integers are little-endian,
/// not MBF:
///   0   4  signed byte offset of the message's header block in the base
///          ((block - 1) * 128): 0 no message, negative a killed message
///   4   4  message number
///   8  25  receiver, the 25 bytes of the message header
///  33  25  sender, the 25 bytes of the message header
///  58   1  the message header's status byte
///  59   2  the message date as an unsigned day number, 1 = 1900-01-01
///          (idx_record.h says how a two-digit year is read)
///  61   3  zero bytes
namespace idx_record {
constexpr int kOffset = 0;
constexpr int kNumber = 4;
constexpr int kReceiver = 8;
constexpr int kSender = 33;
constexpr int kNameLength = 25;
constexpr int kStatus = 58;
constexpr int kDate = 59;
constexpr int kZeros = 61;
constexpr int kZerosLength = 3;
constexpr int kSize = 64;
static_assert(kNumber == kOffset + 4 && kReceiver == kNumber + 4);
static_assert(kSender == kReceiver + kNameLength && kStatus == kSender + kNameLength);
static_assert(kDate == kStatus + 1 && kZeros == kDate + 2 && kZeros + kZerosLength == kSize);
static_assert(kNameLength == message_header::kNameLength);
}  // namespace idx_record

}  // namespace velmora
