// A Windows test program for the lock test under Wine, driven by
// tests/windows/wine_e2e_test.cc:
//   lock_probe post BASE   posts one message through the writer with a
//                          lock notice that waits 10 ms; prints
//                          "retry N" for every notice and creates
//                          BASE.WAITING at the third; a failure ends the
//                          run as velmora's does, after a line with its
//                          cause
//   lock_probe hold BASE   takes the writer's lock on bytes 16-21, creates
//                          BASE.HELD, waits for BASE.GO, then lets go
//   lock_probe deny BASE   opens BASE denying writes to every other program
//                          (as an editor or a backup may), creates
//                          BASE.HELD, waits for BASE.GO, then closes it
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "core/failure.h"
#include "msgbase/format.h"
#include "msgbase/writer.h"
#include "platform/files.h"

namespace {

std::string base;

void touch(const std::string& path) {
  velmora::FileHandle f = velmora::openForAppend(path.c_str());
  velmora::closeFile(f);
}

velmora::Status onRetry(int retry) {
  std::printf("retry %d\n", retry);
  std::fflush(stdout);
  if (retry == 3) touch(base + ".WAITING");
  Sleep(10);
  return velmora::Status();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The notices as lines of their own, without carriage returns.
  _setmode(_fileno(stdout), _O_BINARY);
  base = argv[2];
  if (std::strcmp(argv[1], "deny") == 0) {
    HANDLE h = CreateFileA(base.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    touch(base + ".HELD");
    while (!velmora::pathExists((base + ".GO").c_str())) Sleep(10);
    CloseHandle(h);
    return 0;
  }
  if (std::strcmp(argv[1], "hold") == 0) {
    velmora::FileHandle f = velmora::openReadWrite(base.c_str());
    if (f == velmora::kNoFile) return 3;
    if (!velmora::lockRange(f, velmora::base_header::kLockOffset, velmora::base_header::kLockLength)) {
      return 4;
    }
    touch(base + ".HELD");
    while (!velmora::pathExists((base + ".GO").c_str())) Sleep(10);
    velmora::unlockRange(f, velmora::base_header::kLockOffset, velmora::base_header::kLockLength);
    velmora::closeFile(f);
    return 0;
  }
  velmora::WriterOptions options;
  options.lockNotice = onRetry;
  velmora::BaseWriter writer(options);
  static char text[8064];
  int length = std::snprintf(text, sizeof text, "posted from Windows");
  velmora::Message message;
  message.receiver = "all";
  message.sender = "windows";
  message.subject = "Lock";
  message.date = "01-02-93";
  message.time = "04:05";
  message.text = {text, static_cast<std::uint16_t>(length)};
  velmora::Status opened = writer.open(base.c_str());
  if (!opened.ok()) {
    // The cause, which velmora's run log writes, on a line of its own.
    std::fprintf(stderr, "cause: %s\n", opened.failure().cause.c_str());
    velmora::endRun(opened.failure());
  }
  velmora::Result<std::int32_t> posted = writer.post(message);
  if (!posted.ok()) velmora::endRun(posted.failure());
  writer.close();
  return 0;
}
