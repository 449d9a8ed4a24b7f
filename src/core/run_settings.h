// The settings record of the run and its list of input files.
//
// The run owns one of each. parseSettings fills them once, at the start;
// afterwards they are passed down as const references, and the drivers keep
// what changes from message to message (the names of answer mode) in values
// of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace velmora {

/// Width of the name fields (receiver, sender, subject) without terminator.
constexpr int kNameLength = 25;
/// The longest receiver and sender a run keeps where the base gets PCBoard
/// 15.x extended headers (TO and TO2, FROM and FROM2: 60 characters each),
/// and the longest subject (SUBJECT: 60). Elsewhere they are cut to 25.
constexpr int kLongNameLength = 120;
constexpr int kLongSubjectLength = 60;
/// Width of the path fields without terminator, in characters as the board
/// counts them (code page 437): one for each byte, or for each UTF-8
/// character of a path typed on a system that writes them so.
constexpr int kPathLength = 79;
/// Room for a path of kPathLength characters in UTF-8 (at most four bytes
/// each), terminator included.
constexpr int kPathFieldBytes = 4 * kPathLength + 1;

/// What the run's input is, and so which reader and which driver post it.
enum class InputMode {
  kText,     ///< text files, each in parts to every receiver (the default)
  kCapture,  ///< -j: captures of messages saved from a board
  kAnswer,   ///< -q: an ANSWERx file, one message per caller (over -j)
};

/// Width of the path fields of the board's CNAMES.ADD (AttachLoc), which
/// the board may fill to the last byte, without terminator.
constexpr int kConferencePathLength = 32;

/// What the board's own conference table CNAMES.ADD says of the conference
/// whose number stood in place of the message base on the command line.
/// All off (`fromTable` false) when the base was given as a path, when the
/// table that gave its path was not CNAMES.@@@, or when no CNAMES.ADD beside
/// that CNAMES.@@@ holds the conference's whole record.
struct ConferenceSettings {
  bool fromTable = false;     ///< CNAMES.ADD's record of `number` was read
  std::uint16_t number = 0;   ///< the conference, when `fromTable`
  bool forceEcho = false;     ///< ForceEcho: every message is echoed
  /// AttachLoc: the folder of the conference's file attachments, as the
  /// board wrote it (a DOS path, up to its first zero byte); "" for none.
  char attachFolder[kConferencePathLength + 1] = "";
};

/// The settings of the run, from the VELMORA environment word and the
/// command line. Texts are zero-terminated and never longer than their width.
struct RunSettings {
  bool fastInsert = false;           ///< -z: no lock, no commit
  bool receiverOnly = false;         ///< -r sets, -p clears
  bool useFileDate = false;          ///< -d
  bool echo = false;                 ///< -e sets, -l clears
  bool idTagline = false;            ///< -i
  bool txtHeader = true;             ///< -h sets, -n clears
  bool alterLowAscii = true;         ///< -a sets, -g clears
  bool subjectFromFileName = true;   ///< -s clears
  InputMode inputMode = InputMode::kText;  ///< -j, -q
  bool monochrome = false;           ///< -m
  // -c and -b are accepted and kept for the command line's sake; this
  // screen has no CGA snow to wait for and no BIOS to write through.
  bool cgaSnow = false;              ///< -c (CGA only), -b clears
  bool biosWrite = false;            ///< -b sets, -c clears
  /// -x: most messages per text file; 0 (no limit) stands for 9999.
  std::uint16_t messageLimit = 0;
  /// The To name; "ALL" or "SYSOP" when nothing set it. The names and the
  /// subject hold up to kLongNameLength and kLongSubjectLength characters
  /// where the run writes extended headers, and 25 elsewhere.
  char receiver[kLongNameLength + 1] = "";
  /// The From name; in answer mode the first record's, until a record names
  /// its sender.
  char sender[kLongNameLength + 1] = "SYSOP (VELMORA PROCESS)";
  /// The subject; answer mode may take the answer file's name instead.
  char subject[kLongSubjectLength + 1] = "";
  char messageBasePath[kPathFieldBytes] = "";
  char answerFilePath[kPathFieldBytes] = "";
  char tagline[kPathLength + 1] = "";  ///< the TAGLINE environment text
  /// VELMORA_CHARSET=utf-8: the sysop's text files, captures, answer files
  /// and carbon-copy lists are UTF-8 and reach the messages as code page 437.
  bool utf8Text = false;
  /// VELMORA_DRYRUN=1: the writer plans every message on standard output and
  /// writes nothing.
  bool dryRun = false;
  /// The conference's own settings, for a base given as a conference
  /// number.
  ConferenceSettings conference;
  /// The messages get PCBoard 15.x extended headers where they need them
  /// (names and subjects past 25 characters, return receipts, PACKOUT
  /// dates): the base has an .IDX, or VELMORA_EXTENDED=yes says so.
  bool extendedHeaders = false;
  /// VELMORA_RETURN_RECEIPT=yes: every receiver-only message asks the board
  /// for a return receipt.
  bool returnReceipt = false;
  /// The run knows the conference's attachment folder (VELMORA_ATTACH_DIR,
  /// or CNAMES.ADD's AttachLoc for a conference number): a text file's
  /// "ATTACH:" line may name a file to attach where extended headers are
  /// written.
  bool attachFolderKnown = false;
};

/// Room in FileList, and the most entries it takes.
constexpr int kFileListSize = 250;
constexpr int kFileListMax = 249;
constexpr int kFileEntryLength = 79;

/// The input files of the run, in the order they were found: text files, or
/// CALLERx logs in answer mode.
struct FileList {
  /// Not cleared when a list is made: an entry is written whole, its zero
  /// included, before fileCount counts it, and no entry past fileCount is
  /// read. The run's own list is static, so its 80 KB stay untouched pages
  /// until the files found fill them (FileList{} still clears them all).
  char entries[kFileListSize][kPathFieldBytes];
  int fileCount = 0;
  /// The run's own files, which are never inputs whatever their name: the
  /// message base, its indexes, its commit record, the journal, the receipt
  /// file and the run log, those of them that exist when the base is named.
  FileKey ownFiles[7];
  int ownFileCount = 0;
  /// The file specifications that matched no file, as given.
  std::vector<std::string> unmatched;
  /// Files found beyond the kFileListMax a run takes, left for the next run:
  /// how many, and the first kMaxLeftNames of their paths.
  int leftCount = 0;
  std::vector<std::string> leftNames;
};
/// The most names of files left for the next run that are kept.
constexpr std::size_t kMaxLeftNames = 64;

/// Copies `text` into a field of `size` bytes (width + 1), cutting it to fit.
void copyField(char* field, int size, const char* text);

}  // namespace velmora
