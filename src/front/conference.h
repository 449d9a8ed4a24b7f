// Conference numbers in place of the message base path.
#pragma once

#include <cstdint>

#include "core/run_settings.h"

namespace velmora {

/// Record sizes of the board's conference tables and where the message base
/// path lies in each record.
constexpr std::int64_t kRnetconfRecordSize = 80;
constexpr std::int64_t kRnetconfPathOffset = 12;
constexpr std::int64_t kConfinfoRecordSize = 473;
constexpr std::int64_t kConfinfoPathOffset = 20;  ///< a length byte, then the path
/// The 29-byte path field at n x S + 33 of CNAMES.@@@, and at n x 568 + 33
/// of CNAMES.$$$: where the tables this lookup has always read hold it.
constexpr std::int64_t kCnamesPathOffset = 33;
constexpr std::int64_t kCnamesDollarRecordSize = 568;
/// Width of the fixed path fields of RNETCONF and the CNAMES files.
constexpr int kTablePathLength = 29;

/// CNAMES.@@@ as PCBoard 15.x writes it: the record size S (2 bytes,
/// little-endian), then conference n's record at 2 + n x S. The record, with
/// one-byte flags and two-byte integers; a record size above 548 leaves room
/// for later fields, which are skipped:
///   0  14  Name
///  14   6  PublicConf, AutoRejoin, ViewMembers, PrivUplds, PrivMsgs, EchoMail
///  20   6  ReqSecLevel, AddSec, AddTime
///  26   1  MsgBlocks
///  27  32  MsgFile: the message base path, zero-terminated or full
///  59 456  the menus, news, upload, door, bulletin, script and directory
///          files and folders, up to UserMenu[32] ... DirNameLoc[33]
/// 515  33  PthNameLoc
/// 548      the end
namespace cnames_record {
constexpr std::int64_t kSizeWord = 2;  ///< the record size before record 0
constexpr int kName = 0;
constexpr int kNameLength = 14;
constexpr int kFlags = 14;
constexpr int kFlagCount = 6;
constexpr int kIntegers = 20;
constexpr int kIntegerCount = 3;
constexpr int kMsgBlocks = 26;
constexpr int kMsgFile = 27;
constexpr int kMsgFileLength = 32;
constexpr int kUserMenu = 59;
constexpr int kPthNameLoc = 515;
constexpr int kPthNameLocLength = 33;
constexpr int kSize = 548;
static_assert(kName + kNameLength == kFlags && kFlags + kFlagCount == kIntegers);
static_assert(kIntegers + 2 * kIntegerCount == kMsgBlocks && kMsgBlocks + 1 == kMsgFile);
static_assert(kMsgFile + kMsgFileLength == kUserMenu && kPthNameLoc + kPthNameLocLength == kSize);
/// Conference n's MsgFile lies at this file offset plus n x S.
constexpr std::int64_t kPathOffset = kSizeWord + kMsgFile;
static_assert(kPathOffset == 29);
}  // namespace cnames_record

/// CNAMES.ADD, beside CNAMES.@@@: conference n's record at n x 256, no
/// header, in CNAMES.@@@'s order. The record:
///   0   1  ForceEcho: every message is echoed
///   1   8  ReadOnly, NoPrivateMsgs, RetReceiptLevel, RecordOrigin,
///          PromptForRouting, AllowAliases, ShowIntroOnRA, ReqLevelToEnter
///   9  13  Password
///  22  32  Intro
///  54  32  AttachLoc: the folder of file attachments
///  86   4  RegFlags
///  90   2  AttachLevel, CarbonLimit
///  92  32  CmdLst
/// 124   4  OldIndex, LongToNames, CarbonLevel, ConfType
/// 128  16  ExportPtr, ChargeTime, ChargeMsgRead, ChargeMsgWrite
/// 144  64  reserved
/// 208  48  Name2: the rest of a long conference name
/// 256      the end
namespace cnames_add {
constexpr int kForceEcho = 0;
constexpr int kReadOnly = 1;
constexpr int kPassword = 9;
constexpr int kPasswordLength = 13;
constexpr int kIntro = 22;
constexpr int kIntroLength = 32;
constexpr int kAttachLoc = 54;
constexpr int kAttachLocLength = 32;
constexpr int kRegFlags = 86;
constexpr int kReserved = 144;
constexpr int kReservedLength = 64;
constexpr int kName2 = 208;
constexpr int kName2Length = 48;
constexpr int kSize = 256;
static_assert(kReadOnly + 8 == kPassword && kPassword + kPasswordLength == kIntro);
static_assert(kIntro + kIntroLength == kAttachLoc && kAttachLoc + kAttachLocLength == kRegFlags);
static_assert(kReserved + kReservedLength == kName2 && kName2 + kName2Length == kSize);
static_assert(kAttachLocLength == kConferencePathLength);
}  // namespace cnames_add

/// CNAMES.ADD is found by the name that found CNAMES.@@@, with this in
/// place of ".@@@" ("C:\PCB\CNAMES.@@@" gives "C:\PCB\CNAMES.ADD").
inline constexpr char kCnamesAddExtension[] = ".ADD";

/// Which of the two readings of a CNAMES.@@@ record's path the lookup
/// takes: the 32-byte MsgFile field at 2 + n x S + 27, or the 29-byte
/// field at n x S + 33.
enum class CnamesLayout { kMsgFileField, kOffset33 };

/// What one reading of a CNAMES.@@@ record's path gave.
struct CnamesReading {
  bool empty = true;       ///< no path: a zero byte first, or nothing read
  bool namesBase = false;  ///< the path names an existing file
};

/// The reading a CNAMES.@@@ of record size `recordSize` is taken in (the
/// MsgFile reading counts only where the record is large enough to hold
/// the field). The one that names a base wins. When both or neither do, a
/// record of any size but 548 is read at offset 33, as always; a 548-byte
/// record, the size of the board's own, is read as the board writes it,
/// unless neither names a base and only the reading at offset 33 gives a
/// path at all (the error then names the path the table holds).
CnamesLayout chooseCnamesLayout(std::int64_t recordSize, const CnamesReading& msgFile,
                                const CnamesReading& offset33);

/// The conference's settings from its 256-byte CNAMES.ADD record:
/// `fromTable` set, `number`, ForceEcho and AttachLoc.
ConferenceSettings conferenceSettingsOf(std::uint16_t number, const unsigned char* record);

/// Replaces `messageBasePath` (80 bytes, holding the word as typed) with the
/// path the board's conference tables give for conference `number`: RNETCONF,
/// CONFINFO, CNAMES.@@@, CNAMES.$$$, in that order; the first that exists and
/// is long enough decides. Leaves it as typed when no table is usable.
/// Reports nothing. When CNAMES.@@@ decides, the conference's record of the
/// CNAMES.ADD beside it comes back (all off without one, or with one too
/// short to hold it).
ConferenceSettings lookupConference(std::uint32_t number, char* messageBasePath);

}  // namespace velmora
