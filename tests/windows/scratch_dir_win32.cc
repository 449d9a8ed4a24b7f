// The scratch folders of tests/support/scratch_dir.h for the Windows test
// programs: folders under the system's temporary folder, named and removed
// through the wide Win32 calls so that names with accented letters work.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora::testing {

namespace {

std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

std::string utf8Of(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

}  // namespace

// A death test runs the test again in a new process, which must find the
// folders of the test that started it: the names hold the run, which the
// first process names in VELMORA_TEST_RUN for the others, the test and a
// number counted within the test.
ScratchDir::ScratchDir() {
  static std::string lastTest;
  static unsigned serial = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  if (test != lastTest) {
    lastTest = test;
    serial = 0;
  }
  unsigned long self = GetCurrentProcessId();
  const char* run = std::getenv("VELMORA_TEST_RUN");
  bool child = run && std::strtoul(run, nullptr, 10) != self;
  if (!run) {
    char own[32];
    std::snprintf(own, sizeof own, "%lu", self);
    _putenv_s("VELMORA_TEST_RUN", own);
    run = std::getenv("VELMORA_TEST_RUN");
  }
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int tries = 0; tries < 1000; ++tries) {
    // The test by a hash of its name: paths must stay short, the program's
    // path fields hold 79 characters.
    std::uint32_t hash = 2166136261u;
    for (char c : test) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char name[64];
    std::snprintf(name, sizeof name, "vt-%s-%08x-%u", run, static_cast<unsigned>(hash), ++serial);
    std::filesystem::path candidate = base / name;
    if (CreateDirectoryW(candidate.wstring().c_str(), nullptr) ||
        (child && GetLastError() == ERROR_ALREADY_EXISTS)) {
      path_ = utf8Of(candidate.wstring());
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests make files read-only; make them writable again so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(wide(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    SetFileAttributesW(it->path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(wide(path_), ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "\\" + name; }

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  writeWholeFile(full, bytes);
  return full;
}

// A memory file system is a Linux matter; on Windows the folders stay where
// they are.
MemoryTempDir::MemoryTempDir() {}
MemoryTempDir::~MemoryTempDir() {}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(wide(path)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
