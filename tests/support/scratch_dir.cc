/*
 * Gives tests a temporary directory that is removed with its object, a switch of TMPDIR to
 * memory-backed storage, and whole-file reading and writing in binary.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
  // real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests make files read-only; give write rights back so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are added before the iterator advances, so a locked directory opens up before it is
    // entered.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  writeWholeFile(full, bytes);
  return full;
}

// ScratchDir finds its parent through TMPDIR, so only directories created while this object lives
// land in /dev/shm.
MemoryTempDir::MemoryTempDir() {
  const char* old = std::getenv("TMPDIR");
  // Keeps an unset TMPDIR apart from an empty one, so the destructor can restore either.
  hadOld_ = old != nullptr;
  if (old) saved_ = old;
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

MemoryTempDir::~MemoryTempDir() {
  if (hadOld_) {
    ::setenv("TMPDIR", saved_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
