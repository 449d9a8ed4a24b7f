#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace velmora {

bool readFileStamp(FileHandle file, FileStamp* stamp) {
  struct stat st;
  if (file == kNoFile || ::fstat(file, &st) != 0) return false;
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->length = static_cast<std::int64_t>(st.st_size);
  stamp->writeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp->writeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp->changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp->changeNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return true;
}

bool sameFileStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.length == b.length &&
         a.writeSeconds == b.writeSeconds && a.writeNanoseconds == b.writeNanoseconds &&
         a.changeSeconds == b.changeSeconds && a.changeNanoseconds == b.changeNanoseconds;
}

}  // namespace velmora
