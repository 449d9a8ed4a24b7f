// A file kept open from one read to the next while it stays unchanged.
//
// The readers that come back to the same file again and again (the parts
// of a text file, the records of an answer file, the caller logs read for
// every answer) keep its handle instead of opening it each time. The handle
// is good as long as what the path names has the stamp the file had when it
// was opened: the same file, the same length, the same write and change
// times. A stat of the path then replaces the open, the stamp and the close;
// any change, or another path, and the kept handle is closed and the file
// opened afresh.
#pragma once

#include "platform/file_stamp.h"
#include "platform/files.h"

namespace velmora {

class KeptFile {
 public:
  /// The longest path a file is kept for.
  static constexpr int kPathLength = 79;

  KeptFile() = default;
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  ~KeptFile() { close(); }

  /// The kept handle if it was kept for `path` and what `path` names still
  /// has its stamp, which then goes to `stamp` when one is given; kNoFile
  /// otherwise, and a stale handle is closed.
  FileHandle reuse(const char* path, FileStamp* stamp = nullptr);
  /// For a reader that goes on through the file it opened: the kept handle
  /// if it was kept for `path` and, when `look` is set, the open file still
  /// has its stamp (an fstat of the handle, no look-up of the path); kNoFile
  /// otherwise, and a stale handle is closed. Without `look` (the reader
  /// holds the rest of the file already) nothing is asked of the system.
  FileHandle resume(const char* path, bool look);
  /// Keeps `file`, opened on `path` with `stamp`, in place of what was kept.
  /// False, and the caller still owns the file, when it cannot be kept: its
  /// stamp is unknown or the path too long.
  bool keep(FileHandle file, const char* path, const FileStamp& stamp);
  /// Closes the kept file, if any.
  void close();

  // The steps every reader of a kept file takes around one read: the file
  // a read works on is either the kept one or one it opened itself, and
  // drop and settle close the right one.

  /// How a read asks for the kept file.
  enum class Check {
    kNone,    ///< a first read: never the kept one
    kPath,    ///< as reuse: what the path names still has the stamp
    kHandle,  ///< as resume with a look: the open file still has the stamp
  };
  /// The file a read of `path` works on: the kept handle when `check`
  /// finds it good (with kPath its stamp goes to `stamp`), or else, what was
  /// kept being closed, `path` opened afresh with its stamp in `stamp`;
  /// kNoFile with the open's reason when it cannot be opened.
  OsResult<FileHandle> take(const char* path, Check check, FileStamp* stamp);
  /// Whether `file` is the kept handle.
  bool holds(FileHandle file) const { return file_ != kNoFile && file == file_; }

  /// After a read of `file` failed: closes the kept file when `file` is
  /// it, and `file` itself otherwise.
  void drop(FileHandle file);
  /// After a read of `file` ended well: with `done` (nothing more is read
  /// of it) the file is closed; otherwise a file the read opened on `path`
  /// with `stamp` is kept in place of what was kept (closed when it cannot
  /// be), and the kept one stays.
  void settle(FileHandle file, const char* path, const FileStamp& stamp, bool done);

 private:
  FileHandle file_ = kNoFile;
  char path_[kPathLength + 1] = "";
  FileStamp stamp_;
};

}  // namespace velmora
