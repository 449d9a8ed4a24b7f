// Files attached to messages, as a PCBoard 15.x board keeps them.
//
// The board keeps an attached file in the conference's attachment folder
// (configured in the board, not in the base) under a name of its own: the
// file's name with the extension ".000", or ".001", ".002" ... when that is
// taken. The message names it in an ATTACH extended header whose text is
//     FILENAME.EXT (SIZE) STORED.NNN
// without any path, and sets bit 4 of the header's byte 126. The board shows
// the caller the first name and the size, and copies the stored file to the
// first name for the download.
//
// The original's name must be a DOS name (one to eight characters, a dot
// and up to three more, of the characters DOS allows, no device name): the
// board offers the file under it. Both names are upper-cased. The stored
// name is made here from that name alone, so whatever path the text file
// gives, nothing is ever written outside the folder.
//
// The file attached is read from the folder of the text file that names it
// or below: a text file from elsewhere (mail, an upload, a hub's node list)
// must not publish the board's own files to its callers.
//
// The copy is bounded (kMaxAttachmentBytes), made under a name that did not
// exist (an exclusive create, so another program's file of that name is
// never touched), written out to the disk with the folder that holds it
// before the message that names it is committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/sys_error.h"

namespace velmora {

/// The largest file attached: 64 MiB. A weekly node list or a log archive
/// fits many times over; a mistyped path to a disk image does not fill the
/// board's disk.
constexpr std::int64_t kMaxAttachmentBytes = std::int64_t{64} << 20;

/// A DOS file name with its terminator: 8 + '.' + 3 + 1.
constexpr std::size_t kDosNameSize = 13;

/// The stored names one original's name can have: .000 to .999.
constexpr int kMaxStoredNames = 1000;

/// The function of the ATTACH record.
inline constexpr char kAttachFunction[] = "ATTACH";

/// The DOS name of the file at `path` (its last component, after the last
/// "/" or "\"), upper-cased into `name`; false when it is no DOS name.
bool attachmentNameOf(const char* path, char name[kDosNameSize]);

/// The stored name number `n` (0-999) of the DOS name `original`: its name
/// with the extension ".NNN" ("NODES.ZIP", 1: "NODES.001").
void storedNameOf(const char* original, int n, char stored[kDosNameSize]);

/// Whether `name` is a stored name as storedNameOf makes them: one to eight
/// characters of a DOS name, a dot and three digits; never a path.
bool isStoredName(const char* name);

/// The ATTACH record's text: "FILENAME.EXT (SIZE) STORED.NNN".
std::string attachRecordText(const char* original, std::int64_t size, const char* stored);

/// An ATTACH record's text read back.
struct AttachRecordText {
  std::string original;
  std::int64_t size = 0;
  std::string stored;
};

/// Reads "FILENAME.EXT (SIZE) STORED.NNN" (as a board writes it: names
/// without blanks, the size in decimal digits); false for anything else.
bool parseAttachRecordText(const char* text, AttachRecordText* out);

/// A file stored in the attachment folder for one message.
struct StoredAttachment {
  char original[kDosNameSize] = "";  ///< the name the caller is offered
  char stored[kDosNameSize] = "";    ///< the name in the folder
  std::int64_t size = 0;             ///< bytes copied
};

/// Joins the folder `folder` and the name `name` with the folder's own
/// separator ("\" for a folder written with backslashes only, else "/").
std::string pathInFolder(const std::string& folder, const char* name);

/// Where the file an ATTACH line of the input file `from` names is looked
/// for: `source` as written when it begins at a root ("/", "\" or a
/// drive), else in the folder of `from` ("NODES.ZIP" in "C:\IN\A.TXT" is
/// "C:\IN\NODES.ZIP"), not the current folder.
std::string attachmentSourcePath(const char* source, const char* from);

/// The attachment folder of a run, owned by the writer's options' owner.
class AttachmentStore {
 public:
  AttachmentStore() = default;
  AttachmentStore(const AttachmentStore&) = delete;
  AttachmentStore& operator=(const AttachmentStore&) = delete;

  /// Takes the folder `folder` (a DOS path, resolved as every path is);
  /// false when its resolved path would not fit.
  bool setFolder(const char* folder);
  /// The folder as a host path; "" when none was set.
  const std::string& folder() const { return folder_; }
  bool known() const { return !folder_.empty(); }

  /// The run's own files (the base, its indexes and commit record, the
  /// journal, the receipt file, the log), which are never attached, by
  /// whatever name: each is looked up at every copy, so one made during the
  /// run counts too.
  void leaveOut(std::vector<std::string> paths) { ownFiles_ = std::move(paths); }

  /// Copies the regular file at `source` (named by the ATTACH line of the
  /// input file `from`, and looked for as attachmentSourcePath says) into
  /// the folder under the first free stored name,
  /// written out to the disk with the folder, and gives both names and the
  /// size. With `dryRun` nothing is written: the source is opened and the
  /// name is the one a copy would take now, passing over the names in
  /// `planned` (those the dry run gave before). Code 5 for a source that is
  /// no DOS name, cannot be read, is no regular file, is larger than
  /// kMaxAttachmentBytes, does not lie in the folder of `from` or below
  /// it (its real path, of the file as opened, so ".." and links that lead
  /// out are refused; input from standard input has no folder), or is one
  /// of the run's own files (leaveOut); code 13 for a folder that cannot be
  /// written (a copy cut short is removed). Every text names the file.
  Result<StoredAttachment> store(const char* source, const char* from, bool dryRun,
                                 const std::vector<std::string>* planned = nullptr) const;

  /// Removes the stored file `stored` from the folder.
  OsStatus remove(const char* stored) const;

 private:
  // Whether the open file `file` is one of the run's own files.
  bool isOwnFile(FileHandle file) const;

  std::string folder_;
  std::vector<std::string> ownFiles_;
};

}  // namespace velmora
