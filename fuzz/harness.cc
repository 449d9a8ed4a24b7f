/*
 * Gives the fuzz targets one scratch folder per process and runs their bodies inside it. The
 * folder is made on first use of any function that needs its path, and the directory current at
 * that moment is kept open as the one to return to. Setup and file-writing errors abort the
 * process, while a failure returned by a body becomes an Outcome.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace velmora::fuzz {

namespace {

// The path goes through a shell in single quotes, so it must not contain one itself.
void removeTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

struct Scratch {
  Scratch() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = name.data();
    home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Runs at normal exit only; abort skips it, so the folder remains after a failed property.
  ~Scratch() { removeTree(path); }
  static Scratch& instance() {
    static Scratch scratch;
    return scratch;
  }
  std::string path;
  int home = -1;
};

}  // namespace

const std::string& scratchDir() { return Scratch::instance().path; }

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

std::string writeScratch(const std::string& name, const void* bytes, std::size_t size) {
  std::string path = scratchPath(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  const char* at = static_cast<const char*>(bytes);
  // write may take fewer bytes than asked, so the rest is sent again. With size 0 the loop is
  // skipped and the file stays empty.
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

std::string writeScratch(const std::string& name, const std::string& bytes) {
  return writeScratch(name, bytes.data(), bytes.size());
}

void removeScratch(const std::string& name) { ::unlink(scratchPath(name).c_str()); }

// At least one piece comes back, empty for empty input, so callers may use the first without a
// check. Splitting "a|b|c" at "|" with `most` 2 gives "a" and "b|c".
std::vector<std::string> splitInput(const std::uint8_t* data, std::size_t size,
                                    const std::string& separator, std::size_t most) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (pieces.size() + 1 < most) {
    std::size_t at = all.find(separator, from);
    if (at == std::string::npos) break;
    pieces.push_back(all.substr(from, at - from));
    from = at + separator.size();
  }
  pieces.push_back(all.substr(from));
  return pieces;
}

// Matches only the start of a name after a slash, so "/device" and "x/running" are reported too.
bool namesEndlessFiles(const std::uint8_t* data, std::size_t size) {
  static const char* const kPlaces[] = {"dev", "proc", "sys", "run"};
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '/' && data[i] != '\\') continue;
    for (const char* place : kPlaces) {
      std::size_t n = std::strlen(place);
      if (i + 1 + n > size) continue;
      bool same = true;
      for (std::size_t k = 0; k < n && same; ++k) {
        char c = static_cast<char>(data[i + 1 + k]);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == place[k];
      }
      if (same) return true;
    }
  }
  return false;
}

// The working directory belongs to the whole process, so it is restored before the outcome is
// built, whether or not the body failed.
Outcome runInScratch(Status (*body)(void* context), void* context) {
  Scratch& scratch = Scratch::instance();
  if (::chdir(scratch.path.c_str()) != 0) std::abort();
  Status status = body(context);
  if (::fchdir(scratch.home) != 0) std::abort();
  Outcome outcome;
  outcome.ended = !status.ok();
  outcome.code = outcome.ended ? status.failure().code : 0;
  return outcome;
}

void propertyFailed(const char* what) {
  std::fprintf(stderr, "velmora fuzz: property failed: %s\n", what);
  std::abort();
}

}  // namespace velmora::fuzz
