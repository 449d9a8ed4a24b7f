// What both builds share of the file stamps; the stamps themselves come from
// the system in file_stamp_posix.cc and file_stamp_win32.cc.
#include "platform/file_stamp.h"

namespace velmora {

bool sameFileStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.length == b.length &&
         a.writeSeconds == b.writeSeconds && a.writeNanoseconds == b.writeNanoseconds &&
         a.changeSeconds == b.changeSeconds && a.changeNanoseconds == b.changeNanoseconds;
}

}  // namespace velmora
