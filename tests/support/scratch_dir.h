// Scratch folders and small file helpers for tests.
#pragma once

#include <string>

namespace velmora::testing {

/// A fresh temporary directory, removed with everything in it when the
/// object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string file(const std::string& name) const;
  /// Writes `bytes` to `name` (relative to the folder) and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

/// While it lives, new ScratchDirs go to /dev/shm when it is writable: tests
/// that post many messages write both files out to the disk for every one,
/// which costs nothing on a memory file system.
class MemoryTempDir {
 public:
  MemoryTempDir();
  ~MemoryTempDir();
  MemoryTempDir(const MemoryTempDir&) = delete;
  MemoryTempDir& operator=(const MemoryTempDir&) = delete;

 private:
  std::string saved_;
  bool hadOld_ = false;
};

/// The whole content of a file; empty if it cannot be read.
std::string readWholeFile(const std::string& path);
/// Writes a file, replacing it.
void writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace velmora::testing
