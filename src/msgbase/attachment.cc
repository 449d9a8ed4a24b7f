#include "msgbase/attachment.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/exit.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/spooled_input.h"

namespace velmora {

namespace {

// The characters DOS allows in a file name besides letters and digits.
bool isDosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The last component of a path, after its last "/" or "\" (or a drive's
// colon).
const char* lastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || (*p == ':' && p == path + 1)) name = p + 1;
  }
  return name;
}

constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

bool attachmentNameOf(const char* path, char name[kDosNameSize]) {
  name[0] = '\0';
  const char* base = lastComponent(path);
  std::size_t length = std::strlen(base);
  const char* dot = std::strchr(base, '.');
  std::size_t stem = dot ? static_cast<std::size_t>(dot - base) : length;
  std::size_t ext = dot ? length - stem - 1 : 0;
  if (stem < 1 || stem > 8 || ext > 3 || (dot && ext == 0)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (base + i != dot && !isDosNameCharacter(base[i])) return false;
  }
  // A device's name opens the device, on DOS as on Windows.
  char upperName[kDosNameSize];
  for (std::size_t i = 0; i <= length; ++i) upperName[i] = upper(base[i]);
  if (windowsDeviceName(upperName) != DeviceName::kNone) return false;
  if (stem == 6 && std::strncmp(upperName, "CLOCK$", 6) == 0) return false;
  std::memcpy(name, upperName, length + 1);
  return true;
}

void storedNameOf(const char* original, int n, char stored[kDosNameSize]) {
  std::size_t stem = std::strcspn(original, ".");
  if (stem > 8) stem = 8;
  if (n < 0 || n >= kMaxStoredNames) n = 0;
  std::snprintf(stored, kDosNameSize, "%.*s.%03d", static_cast<int>(stem), original, n);
}

bool isStoredName(const char* name) {
  std::size_t length = strnlen(name, kDosNameSize);
  if (length < 5 || length >= kDosNameSize || name[length - 4] != '.') return false;
  for (std::size_t i = 0; i + 4 < length; ++i) {
    if (!isDosNameCharacter(name[i])) return false;
  }
  for (std::size_t i = length - 3; i < length; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::string attachRecordText(const char* original, std::int64_t size, const char* stored) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (%lld) %s", original, static_cast<long long>(size), stored);
  return text;
}

bool parseAttachRecordText(const char* text, AttachRecordText* out) {
  const char* open = std::strstr(text, " (");
  if (!open || open == text) return false;
  const char* digits = open + 2;
  const char* close = digits;
  std::int64_t size = 0;
  while (*close >= '0' && *close <= '9') {
    if (size > (INT64_MAX - 9) / 10) return false;
    size = size * 10 + (*close - '0');
    ++close;
  }
  if (close == digits || close[0] != ')' || close[1] != ' ' || close[2] == '\0') return false;
  const char* stored = close + 2;
  for (const char* p = text; p < open; ++p) {
    if (*p == ' ') return false;
  }
  if (std::strchr(stored, ' ')) return false;
  out->original.assign(text, static_cast<std::size_t>(open - text));
  out->size = size;
  out->stored = stored;
  return true;
}

std::string pathInFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + name;
}

bool AttachmentStore::setFolder(const char* folder) {
  folder_.clear();
  if (!folder || !*folder) return true;
  char host[kHostPathSize];
  if (!resolveDosPath(folder, host)) return false;
  folder_ = host;
  return true;
}

namespace {

Failure sourceFailure(const char* from, const char* source, const char* reason) {
  return Failure{kExitFile, std::string(from) + ": ATTACH: " + source + ": " + reason, reason};
}

Failure folderFailure(const std::string& path, int errorNumber) {
  const char* reason = systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC);
  return Failure{kExitDosError, path + ": " + reason, reason};
}

std::string tooLarge() {
  return "larger than " + std::to_string(kMaxAttachmentBytes) + " bytes";
}

// Whether the DOS path `path` begins at a root: "/" or "\", or a drive
// ("C:").
bool isAbsolutePath(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// The folder that holds the input file `from`: its drive and folders with
// the separator behind them, "" for a file of the current folder.
std::string folderOfFile(const char* from) {
  PathParts parts;
  splitPath(from, &parts);
  return std::string(parts.drive) + parts.dir;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the real path `path` lies in the real folder `folder` or below
// it: `folder` in front of it, up to a separator ("/srv/in" holds
// "/srv/in/A" and "/srv/in/sub/A", never "/srv/inbox/A").
bool liesWithin(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return isSeparator(folder.back()) || isSeparator(path[folder.size()]);
}

}  // namespace

std::string attachmentSourcePath(const char* source, const char* from) {
  if (isAbsolutePath(source)) return source;
  return folderOfFile(from) + source;
}

bool AttachmentStore::isOwnFile(FileHandle file) const {
  FileKey opened;
  if (ownFiles_.empty() || !fileKeyOfOpenFile(file, &opened)) return false;
  for (const std::string& path : ownFiles_) {
    FileKey own;
    if (fileKeyOf(path.c_str(), &own) && own == opened) return true;
  }
  return false;
}

Result<StoredAttachment> AttachmentStore::store(const char* source, const char* from, bool dryRun,
                                                const std::vector<std::string>* planned) const {
  StoredAttachment attached;
  if (!attachmentNameOf(source, attached.original)) {
    return sourceFailure(from, source, "not a DOS file name (8 characters, a dot and 3)");
  }
  // Only a regular file, opened without a wait: a FIFO or a device named
  // here would hold the run up or never end.
  if (namesStandardInput(from)) {
    return sourceFailure(from, source, "text from standard input has no folder of its own");
  }
  std::string sourcePath = attachmentSourcePath(source, from);
  OsResult<FileHandle> opened = openRegularReadOnly(sourcePath.c_str());
  if (!opened.ok()) {
    // What openRegularReadOnly refuses as no regular file.
    return sourceFailure(from, source, opened.error() == EINVAL ? "not a regular file" : opened.text());
  }
  FileHandle in = opened.value();
  // The file opened must lie in the text file's folder: the real path of
  // what was opened, not of the name, so a link put in the place of the
  // file, or of a folder on its way, after a check cannot lead elsewhere.
  std::string folder = folderOfFile(from);
  FileIdentity within;
  std::string real;
  if (!fileIdentityOf(folder.empty() ? "." : folder.c_str(), &within) || !realPathOfOpenFile(in, &real)) {
    closeFile(in);
    return sourceFailure(from, source, "its real path cannot be found");
  }
  if (!liesWithin(real, within.realPath)) {
    closeFile(in);
    return sourceFailure(from, source, "outside the text file's folder");
  }
  // The base and the run's other files lie beside the text file as often
  // as not: their bytes are never published, nor copied half written.
  if (isOwnFile(in)) {
    closeFile(in);
    return sourceFailure(from, source,
                         "the message base, an index, its commit record, the journal, the receipt file or the log");
  }
  OsResult<std::int64_t> length = fileLength(in);
  if (!length.ok()) {
    closeFile(in);
    return sourceFailure(from, source, length.text());
  }
  if (length.value() > kMaxAttachmentBytes) {
    closeFile(in);
    return sourceFailure(from, source, tooLarge().c_str());
  }

  if (dryRun) {
    closeFile(in);
    for (int n = 0; n < kMaxStoredNames; ++n) {
      storedNameOf(attached.original, n, attached.stored);
      bool taken = false;
      for (std::size_t i = 0; planned && i < planned->size() && !taken; ++i) taken = (*planned)[i] == attached.stored;
      if (!taken && !pathExists(pathInFolder(folder_, attached.stored).c_str())) {
        attached.size = length.value();
        return attached;
      }
    }
    return folderFailure(pathInFolder(folder_, attached.stored), EEXIST);
  }

  // The first name that is free: made by an exclusive create, so a file of
  // that name, whoever made it, is never touched.
  std::string path;
  FileHandle out = kNoFile;
  for (int n = 0; n < kMaxStoredNames && out == kNoFile; ++n) {
    storedNameOf(attached.original, n, attached.stored);
    path = pathInFolder(folder_, attached.stored);
    OsResult<FileHandle> created = createNewFile(path.c_str());
    if (created.ok()) {
      out = created.value();
    } else if (created.error() != EEXIST || n + 1 == kMaxStoredNames) {
      closeFile(in);
      return folderFailure(path, created.error());
    }
  }

  // The copy, bounded: a file that grows past the bound while it is read is
  // refused as one that was too large from the start.
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kCopyChunk]);
  std::int64_t copied = 0;
  Failure failed;
  bool ok = true;
  for (;;) {
    if (stopRequested()) {
      failed = Failure{kExitUserAbort, ""};
      ok = false;
      break;
    }
    OsResult<long> got = readFile(in, chunk.get(), kCopyChunk);
    if (!got.ok() || got.value() < 0) {
      failed = sourceFailure(from, source, got.text()[0] ? got.text() : systemErrorText(EIO));
      ok = false;
      break;
    }
    if (got.value() == 0) break;
    if (copied + got.value() > kMaxAttachmentBytes) {
      failed = sourceFailure(from, source, tooLarge().c_str());
      ok = false;
      break;
    }
    OsResult<long> written = writeAt(out, copied, chunk.get(), static_cast<std::size_t>(got.value()));
    if (written.value() != got.value()) {
      failed = folderFailure(path, written.error());
      ok = false;
      break;
    }
    copied += got.value();
    if (static_cast<std::size_t>(got.value()) < kCopyChunk) break;
  }
  closeFile(in);
  if (ok) {
    OsStatus flushed = commitFileData(out);
    if (!flushed.ok()) {
      failed = folderFailure(path, flushed.error());
      ok = false;
    }
  }
  closeFile(out);
  if (ok) {
    // The new name survives a power failure only with its folder.
    OsStatus entered = commitFolderHolding(path.c_str());
    if (!entered.ok()) {
      failed = folderFailure(path, entered.error());
      ok = false;
    }
  }
  if (!ok) {
    (void)removeFile(path.c_str());
    return failed;
  }
  attached.size = copied;
  return attached;
}

OsStatus AttachmentStore::remove(const char* stored) const {
  return removeFile(pathInFolder(folder_, stored).c_str());
}

}  // namespace velmora
