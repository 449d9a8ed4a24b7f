#include "front/conference.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

// `count` records of `size` bytes (filled with 0xEE), record i holding
// `paths[i]` at `offset`; a record without a path keeps the fill.
std::string table(std::size_t size, std::size_t offset, const std::vector<std::string>& paths,
                  std::size_t count) {
  std::string bytes(size * count, '\xEE');
  for (std::size_t i = 0; i < paths.size() && i < count; ++i) {
    bytes.replace(i * size + offset, paths[i].size(), paths[i]);
  }
  return bytes;
}

// A 29-byte path field padded with zero bytes, as the board writes it.
std::string field(const std::string& path) {
  std::string f = path;
  f.resize(29, '\0');
  return f;
}

std::string rnetconf(const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(field(p));
  return table(80, 12, fields, count);
}

std::string confinfo(const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(std::string(1, static_cast<char>(p.size())) + p);
  return table(473, 20, fields, count);
}

std::string cnamesDollar(const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(field(p));
  return table(568, 33, fields, count);
}

// CNAMES.@@@ of record size `size`, its first two bytes the size.
std::string cnamesAt(std::uint16_t size, const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(field(p));
  std::string bytes = table(size, 33, fields, count);
  if (bytes.size() < 2) bytes.resize(2, '\xEE');
  bytes[0] = static_cast<char>(size & 0xFF);
  bytes[1] = static_cast<char>(size >> 8);
  return bytes;
}

std::string lookup(std::uint32_t number, const std::string& typed) {
  char path[80] = {};
  std::strncpy(path, typed.c_str(), sizeof path - 1);
  lookupConference(number, path);
  return path;
}

// Runs in an empty working directory, so that no table in the directory the
// tests start from takes part.
class Conference : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    start = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
  }
  void TearDown() override {
    std::filesystem::current_path(start);
    clear();
  }
  static void clear() {
    for (const char* name : {"RNETCONF", "CONFINFO", "CNAMES", "VELMORA_DRIVES"}) ::unsetenv(name);
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  ScratchDir dir;
  ScratchDir empty;
  std::filesystem::path start;
};

TEST_F(Conference, EachTableByItsVariable) {
  struct Case {
    const char* label;
    const char* variable;
    std::string fileName;
    std::string variableValue;  // empty: the file's full path
    std::string bytes;
    std::uint32_t number;
    std::string expected;
  } cases[] = {
      {"RNETCONF, conference 0 at offset 12", "RNETCONF", "RNETCONF", "", rnetconf({"C:\\PCB\\MAIN"}, 1), 0,
       "C:\\PCB\\MAIN"},
      {"RNETCONF, conference 2", "RNETCONF", "RNETCONF", "", rnetconf({"A", "B", "C:\\PCB\\TWO"}, 3), 2,
       "C:\\PCB\\TWO"},
      {"RNETCONF names its directory", "RNETCONF", "RNETCONF", "DIR", rnetconf({"X", "Y"}, 2), 1, "Y"},
      {"RNETCONF names its directory with a slash", "RNETCONF", "RNETCONF", "DIR/",
       rnetconf({"X", "Y"}, 2), 1, "Y"},
      {"CONFINFO, conference 0 at offset 20", "CONFINFO", "CONFINFO", "", confinfo({"D:\\MSGS\\ZERO"}, 1), 0,
       "D:\\MSGS\\ZERO"},
      {"CONFINFO, conference 3", "CONFINFO", "CONFINFO", "", confinfo({"", "", "", "D:\\M3"}, 4), 3, "D:\\M3"},
      {"CONFINFO, length byte 0", "CONFINFO", "CONFINFO", "", confinfo({""}, 1), 0, ""},
      {"CONFINFO, 79 characters", "CONFINFO", "CONFINFO", "", confinfo({std::string(79, 'p')}, 1), 0,
       std::string(79, 'p')},
      {"CONFINFO, too long to hold: kept as typed", "CONFINFO", "CONFINFO", "",
       confinfo({std::string(80, 'p')}, 1), 0, "0"},
      {"CNAMES.@@@, conference 0 at offset 33", "CNAMES", "CN.@@@", "CN", cnamesAt(100, {"E:\\CN0"}, 1), 0,
       "E:\\CN0"},
      {"CNAMES.@@@, its own record size", "CNAMES", "CN.@@@", "CN", cnamesAt(90, {"a", "b", "E:\\CN2"}, 3),
       2, "E:\\CN2"},
      {"CNAMES.@@@, exactly n records: nothing read", "CNAMES", "CN.@@@", "CN", cnamesAt(100, {"a", "b"}, 2),
       2, ""},
      {"CNAMES.@@@, too short", "CNAMES", "CN.@@@", "CN", cnamesAt(100, {"a"}, 1) + "x", 2, "2"},
      {"CNAMES.$$$, conference 0 at offset 33", "CNAMES", "CN.$$$", "CN", cnamesDollar({"F:\\D0"}, 1), 0,
       "F:\\D0"},
      {"CNAMES.$$$, conference 1", "CNAMES", "CN.$$$", "CN", cnamesDollar({"F:\\D0", "F:\\D1"}, 2), 1,
       "F:\\D1"},
      {"CNAMES.$$$, too short", "CNAMES", "CN.$$$", "CN", cnamesDollar({"F:\\D0"}, 1), 1, "1"},
      {"a full 29-byte field", "RNETCONF", "RNETCONF", "", rnetconf({std::string(29, 'q') + "zz"}, 1), 0,
       std::string(29, 'q')},
      {"blanks in the field stay", "RNETCONF", "RNETCONF", "", rnetconf({"C:\\MSGS   "}, 1), 0,
       "C:\\MSGS   "},
      {"one record short: passed over", "RNETCONF", "RNETCONF", "", rnetconf({"A"}, 1).substr(0, 79), 0,
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear();
    ScratchDir tables;
    std::string fileName = c.fileName;
    std::string value = c.variableValue;
    if (value == "DIR" || value == "DIR/") {
      std::filesystem::create_directory(tables.file("DIR"));
      fileName = "DIR/" + fileName;
    }
    std::string path = tables.write(fileName, c.bytes);
    if (value.empty()) {
      set(c.variable, path);
    } else {
      set(c.variable, tables.file(value));
    }
    EXPECT_EQ(c.expected, lookup(c.number, std::to_string(c.number)));
  }
}

TEST_F(Conference, TheFirstUsableTableDecides) {
  std::string rnet = dir.write("RNETCONF", rnetconf({"R0", "R1"}, 2));
  std::string info = dir.write("CONFINFO", confinfo({"I0", "I1", "I2"}, 3));
  dir.write("CN.@@@", cnamesAt(50, {"A0", "A1", "A2", "A3"}, 4));
  dir.write("CN.$$$", cnamesDollar({"D0", "D1", "D2", "D3", "D4", "D5"}, 6));
  set("RNETCONF", rnet);
  set("CONFINFO", info);
  set("CNAMES", dir.file("CN"));
  EXPECT_EQ("R1", lookup(1, "1"));
  EXPECT_EQ("I2", lookup(2, "2"));
  // CNAMES.@@@ passes n x S for n = 4: its read finds nothing, and it still decides.
  EXPECT_EQ("", lookup(4, "4"));
  EXPECT_EQ("D5", lookup(5, "5"));
  EXPECT_EQ("6", lookup(6, "6"));
  // An empty path in a table that passed its length test is not a reason to
  // try the next one.
  set("RNETCONF", dir.write("R2", rnetconf({"", ""}, 2)));
  EXPECT_EQ("", lookup(1, "1"));
}

TEST_F(Conference, CnamesDollarAfterTheOthers) {
  dir.write("CN.@@@", cnamesAt(50, {"A0"}, 1));
  dir.write("CN.$$$", cnamesDollar({"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8"}, 9));
  set("CNAMES", dir.file("CN"));
  EXPECT_EQ("D8", lookup(8, "8"));
}

TEST_F(Conference, NothingUsableKeepsTheWord) {
  set("RNETCONF", dir.file("NOWHERE"));
  set("CONFINFO", dir.file("NOCONFINFO"));
  set("CNAMES", dir.file("NOCNAMES"));
  EXPECT_EQ("12", lookup(12, "12"));
  // A table that is a directory cannot be opened and is passed over.
  std::filesystem::create_directory(dir.file("CONFDIR"));
  set("CONFINFO", dir.file("CONFDIR"));
  EXPECT_EQ("12", lookup(12, "12"));
}

TEST_F(Conference, DosPathsThroughTheDriveMap) {
  std::filesystem::create_directories(dir.file("c/pcb"));
  dir.write("c/pcb/rnetconf", rnetconf({"C:\\PCB\\MAIN\\MSGS"}, 1));
  set("VELMORA_DRIVES", "C=" + dir.file("c"));
  for (const char* value : {"C:\\PCB", "C:\\PCB\\", "C:\\PCB\\RNETCONF"}) {
    SCOPED_TRACE(value);
    set("RNETCONF", value);
    EXPECT_EQ("C:\\PCB\\MAIN\\MSGS", lookup(0, "0"));
  }
  dir.write("c/RNETCONF", rnetconf({"C:ROOT"}, 1));
  set("RNETCONF", "C:");
  EXPECT_EQ("C:ROOT", lookup(0, "0"));
}

// Offsets beyond 2^31: conference 40000 of a CNAMES.@@@ with 65535-byte
// records lies at 2 621 400 033. The file is sparse.
TEST_F(Conference, OffsetsBeyondThirtyTwoBits) {
  const std::int64_t n = 40000;
  const std::int64_t size = 65535;
  std::string path = dir.write("BIG.@@@", cnamesAt(65535, {}, 0));
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string value = field("G:\\FAR\\AWAY");
  ASSERT_EQ(static_cast<ssize_t>(value.size()),
            ::pwrite(fd, value.data(), value.size(), static_cast<off_t>(n * size + 33)));
  ::close(fd);
  set("CNAMES", dir.file("BIG"));
  EXPECT_EQ("G:\\FAR\\AWAY", lookup(static_cast<std::uint32_t>(n), "40000"));
}

}  // namespace
}  // namespace velmora
