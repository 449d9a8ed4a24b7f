/*
 * Builds small conference tables byte by byte, points the environment variables or the working
 * directory at them, and checks which path and settings come back for a conference number. The
 * builders share one record-filling function and differ in record size, offset and how a path is
 * stored. File-based tests use a fixture that moves the process into an empty directory and clears
 * the variables, because both are process-wide and would leak from one case into the next. Two
 * further tests call the pure functions directly, without files: the choice of layout and the
 * decoding of one CNAMES.ADD record.
 */
#include "front/conference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conference_tables.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::boardCnames;
using testing::cnamesAddRecord;
using testing::ScratchDir;

// `count` records of `size` bytes (filled with 0xEE), record i holding
// `paths[i]` at `offset`; a record without a path keeps the fill.
std::string table(std::size_t size, std::size_t offset, const std::vector<std::string>& paths,
                  std::size_t count) {
  // The fill is not zero, so a read at a wrong offset gives visible junk instead of passing for an
  // empty path.
  std::string bytes(size * count, '\xEE');
  for (std::size_t i = 0; i < paths.size() && i < count; ++i) {
    // A path that runs past its record spills into the next one, and past the last record it
    // lengthens the table. With 50-byte records and a 29-byte field at 33, each path ends 12 bytes
    // into the next record, so four records make 212 bytes, not 200.
    bytes.replace(i * size + offset, paths[i].size(), paths[i]);
  }
  return bytes;
}

// A 29-byte path field padded with zero bytes, as the board writes it.
std::string field(const std::string& path) {
  std::string f = path;
  // This also cuts: a longer path loses its tail and fills the field without a zero byte, so the
  // reader must stop at the width.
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
  // No padding follows the path, so only the length byte says where it ends; the next byte is the
  // 0xEE fill.
  for (const auto& p : paths) fields.push_back(std::string(1, static_cast<char>(p.size())) + p);
  return table(473, 20, fields, count);
}

std::string cnamesDollar(const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(field(p));
  return table(568, 33, fields, count);
}

// CNAMES.@@@ of record size `size`, its first two bytes the size.
std::string cnamesAt(std::uint16_t size, const std::vector<std::string>& paths, std::size_t count,
                     char fill = '\xEE') {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(field(p));
  std::string bytes = table(size, 33, fields, count);
  // Bytes 29 to 32 of a record are the start of the MsgFile reading. With the default fill that
  // reading is a junk path that names no file; with '\0' it is empty, which is what lets a
  // 548-byte record fall back to offset 33.
  for (std::size_t i = 0; i < count; ++i) bytes.replace(i * size + 29, 4, std::string(4, fill));
  // With a count of 0 the table is empty, and this makes room for the size word alone.
  if (bytes.size() < 2) bytes.resize(2, '\xEE');
  // The size word overlies the first two bytes of record 0, which is harmless because the path
  // starts at 33. Low byte first: 600 is stored as 0x58, 0x02.
  bytes[0] = static_cast<char>(size & 0xFF);
  bytes[1] = static_cast<char>(size >> 8);
  return bytes;
}

std::string lookup(std::uint32_t number, const std::string& typed) {
  char path[80] = {};
  // Copies at most 79 characters into a zeroed buffer, so the typed word is terminated whatever
  // its length. What comes back is this same word when no table was usable.
  std::strncpy(path, typed.c_str(), sizeof path - 1);
  lookupConference(number, path);
  return path;
}

// Runs in an empty working directory, so that no table in the directory the
// tests start from takes part.
class Conference : public ::testing::Test {
 protected:
  // The variables are cleared before the test as well as after it, since the caller's environment
  // may already name tables.
  void SetUp() override {
    clear();
    start = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
  }
  void TearDown() override {
    std::filesystem::current_path(start);
    clear();
  }
  // Tests that change variables between cases call this too: a RNETCONF left from an earlier case
  // would decide before the table under test.
  static void clear() {
    for (const char* name : {"RNETCONF", "CONFINFO", "CNAMES", "VELMORA_DRIVES"}) ::unsetenv(name);
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  ScratchDir dir;
  ScratchDir empty;
  std::filesystem::path start;
};

// Expected results follow from each table's length test. CNAMES.@@@ needs only n x S bytes: for
// conference 2 with 100-byte records, 200 bytes pass and the read at 233 finds nothing, giving an
// empty path, while 101 bytes fail and the typed "2" stays. RNETCONF and CNAMES.$$$ need the whole
// record, so 79 of 80 bytes are passed over. A CONFINFO path of 80 characters leaves no room for
// the terminator in the 80-byte buffer, so the word is kept.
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
    // For these values the variable names the folder, and the lookup has to add the table's own
    // file name. "CN" is different: it is a name without extension, completed with .@@@ or .$$$.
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
    // The typed word is the number itself, so an expected value equal to the number means that no
    // table decided.
    EXPECT_EQ(c.expected, lookup(c.number, std::to_string(c.number)));
  }
}

TEST_F(Conference, TheFirstUsableTableDecides) {
  std::string rnet = dir.write("RNETCONF", rnetconf({"R0", "R1"}, 2));
  std::string info = dir.write("CONFINFO", confinfo({"I0", "I1", "I2"}, 3));
  // The last path spills over its 50-byte record, so this file is 212 bytes long: conference 4
  // (200) passes the length test and conference 5 (250) does not.
  dir.write("CN.@@@", cnamesAt(50, {"A0", "A1", "A2", "A3"}, 4));
  dir.write("CN.$$$", cnamesDollar({"D0", "D1", "D2", "D3", "D4", "D5"}, 6));
  set("RNETCONF", rnet);
  set("CONFINFO", info);
  set("CNAMES", dir.file("CN"));
  // RNETCONF holds 160 bytes, just enough for conference 1; conference 2 would need 240 and goes
  // on to CONFINFO.
  EXPECT_EQ("R1", lookup(1, "1"));
  EXPECT_EQ("I2", lookup(2, "2"));
  // CNAMES.@@@ passes n x S for n = 4: its read finds nothing, and it still decides.
  EXPECT_EQ("", lookup(4, "4"));
  EXPECT_EQ("D5", lookup(5, "5"));
  // Record 6 of CNAMES.$$$ would start at 6 x 568 = 3408, exactly the end of the file, so the last
  // table fails too.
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
  // Conference 8 needs 400 bytes of CNAMES.@@@, which has 62, so the lookup goes on to CNAMES.$$$.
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
  // The file name is in lower case while the variable's value is in upper case, so the lookup must
  // also match names without regard to case.
  dir.write("c/pcb/rnetconf", rnetconf({"C:\\PCB\\MAIN\\MSGS"}, 1));
  set("VELMORA_DRIVES", "C=" + dir.file("c"));
  for (const char* value : {"C:\\PCB", "C:\\PCB\\", "C:\\PCB\\RNETCONF"}) {
    SCOPED_TRACE(value);
    set("RNETCONF", value);
    // The drive map serves to find the table only: the path read from it comes back in its DOS
    // form.
    EXPECT_EQ("C:\\PCB\\MAIN\\MSGS", lookup(0, "0"));
  }
  dir.write("c/RNETCONF", rnetconf({"C:ROOT"}, 1));
  set("RNETCONF", "C:");
  // A bare drive letter stands for a folder as well, here the mapped directory itself, where the
  // second table lies.
  EXPECT_EQ("C:ROOT", lookup(0, "0"));
}

// Offsets beyond 2^31: conference 40000 of a CNAMES.@@@ with 65535-byte
// records lies at 2 621 400 033. The file is sparse.
TEST_F(Conference, OffsetsBeyondThirtyTwoBits) {
  const std::int64_t n = 40000;
  const std::int64_t size = 65535;
  // Writes just the two-byte size word, 65535 being the largest record size it can hold.
  std::string path = dir.write("BIG.@@@", cnamesAt(65535, {}, 0));
  // Opened without O_TRUNC, so the size word stays. Writing far past the end leaves a hole that
  // reads as zeros, which makes the MsgFile reading empty.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string value = field("G:\\FAR\\AWAY");
  ASSERT_EQ(static_cast<ssize_t>(value.size()),
            ::pwrite(fd, value.data(), value.size(), static_cast<off_t>(n * size + 33)));
  ::close(fd);
  set("CNAMES", dir.file("BIG"));
  EXPECT_EQ("G:\\FAR\\AWAY", lookup(static_cast<std::uint32_t>(n), "40000"));
}

TEST(CnamesLayout, TheReadingThatNamesABaseWinsAndTheBoardsRecordSizeDecidesTheRest) {
  // The three states a reading can be in: no path, a path that names no file, and a path that
  // names an existing one.
  const CnamesReading none{true, false};
  const CnamesReading path{false, false};
  const CnamesReading base{false, true};
  struct Case {
    const char* label;
    std::int64_t size;
    CnamesReading msgFile, offset33;
    CnamesLayout expected;
  } cases[] = {
      {"548, MsgFile names the base", 548, base, path, CnamesLayout::kMsgFileField},
      {"548, only offset 33 names a base: a table that works keeps working", 548, path, base,
       CnamesLayout::kOffset33},
      {"548, both name a base", 548, base, base, CnamesLayout::kMsgFileField},
      {"548, neither: the board's field", 548, path, path, CnamesLayout::kMsgFileField},
      {"548, neither, MsgFile empty: offset 33's path for the error", 548, none, path, CnamesLayout::kOffset33},
      {"548, neither gives a path", 548, none, none, CnamesLayout::kMsgFileField},
      {"600, only MsgFile names a base", 600, base, path, CnamesLayout::kMsgFileField},
      {"600, both name a base: as before", 600, base, base, CnamesLayout::kOffset33},
      {"600, neither: as before", 600, path, path, CnamesLayout::kOffset33},
      {"100, offset 33 names the base", 100, path, base, CnamesLayout::kOffset33},
      {"100, MsgFile empty, neither", 100, none, path, CnamesLayout::kOffset33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, chooseCnamesLayout(c.size, c.msgFile, c.offset33));
  }
}

// The number is not part of the record, so the 7 passed in must come back unchanged. A
// 32-character folder leaves no zero byte in its field, so the width has to end it.
TEST(CnamesAdd, ForceEchoAndAttachLocAtTheirOffsets) {
  struct Case {
    const char* label;
    std::string record;
    bool forceEcho;
    std::string attachFolder;
  } cases[] = {
      {"ForceEcho off, no folder", cnamesAddRecord(0, ""), false, ""},
      {"ForceEcho 1", cnamesAddRecord(1, "C:\\PCB\\ATTACH"), true, "C:\\PCB\\ATTACH"},
      {"any byte but 0 is true", cnamesAddRecord('\xFF', "D:\\FILES"), true, "D:\\FILES"},
      {"a folder filling all 32 bytes", cnamesAddRecord(0, std::string(32, 'a')), false, std::string(32, 'a')},
      {"blanks stay", cnamesAddRecord(0, "C:\\ATT  "), false, "C:\\ATT  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConferenceSettings got =
        conferenceSettingsOf(7, reinterpret_cast<const unsigned char*>(c.record.data()));
    EXPECT_TRUE(got.fromTable);
    EXPECT_EQ(7, got.number);
    EXPECT_EQ(c.forceEcho, got.forceEcho);
    EXPECT_EQ(c.attachFolder, got.attachFolder);
  }
}

// CNAMES.@@@ laid out as the board writes it (MsgFile at 2 + n x S + 27)
// and as this lookup has always read it (29 bytes at n x S + 33), with the
// bases in the working directory or not.
TEST_F(Conference, CnamesInBothLayouts) {
  // MsgFile starts at 29 in record 0, four bytes before offset 33, so the old reading of
  // "BOARDMSGS" gives "DMSGS".
  const std::string cut = std::string("BOARDMSGS").substr(4);  // what offset 33 finds of MsgFile
  // In the last row the file ends at byte 35, after "BOARDM". A file of that name exists, yet the
  // incomplete field does not count, and offset 33 yields the two bytes left, "DM". A 50-byte
  // record cannot hold MsgFile at all, since the field ends at byte 59.
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> bases;  // files made in the working directory
    std::uint32_t number;
    std::string expected;
  } cases[] = {
      {"the board's 548 bytes, base there", boardCnames(548, {"X", "Y", "BOARDMSGS"}, 3), {"BOARDMSGS"}, 2,
       "BOARDMSGS"},
      {"the board's 548 bytes, no base: the whole path for the error", boardCnames(548, {"BOARDMSGS"}, 1), {},
       0, "BOARDMSGS"},
      {"a full 32-byte MsgFile", boardCnames(548, {std::string(32, 'm')}, 1), {}, 0, std::string(32, 'm')},
      {"a larger record of the board's layout, base there", boardCnames(600, {"A", "BOARDMSGS"}, 2),
       {"BOARDMSGS"}, 1, "BOARDMSGS"},
      {"a larger record of the board's layout, no base: read as before",
       boardCnames(600, {"BOARDMSGS"}, 1), {}, 0, cut},
      {"548 bytes read at 33, base there", cnamesAt(548, {"A", "OLDMSGS"}, 2), {"OLDMSGS"}, 1, "OLDMSGS"},
      {"548 bytes read at 33, no base, zeros before it", cnamesAt(548, {"OLDMSGS"}, 1, '\0'), {}, 0,
       "OLDMSGS"},
      {"100 bytes read at 33, base there", cnamesAt(100, {"OLDMSGS"}, 1), {"OLDMSGS"}, 0, "OLDMSGS"},
      {"both readings name a base, 548 bytes: the board's", boardCnames(548, {"BOARDMSGS"}, 1),
       {"BOARDMSGS", cut}, 0, "BOARDMSGS"},
      {"both readings name a base, 600 bytes: as before", boardCnames(600, {"BOARDMSGS"}, 1),
       {"BOARDMSGS", cut}, 0, cut},
      {"a record too small for MsgFile", cnamesAt(50, {"OLDMSGS"}, 1), {}, 0, "OLDMSGS"},
      {"a table cut inside MsgFile: the cut path is not taken",
       boardCnames(548, {"BOARDMSGS"}, 1).substr(0, 2 + 27 + 6), {"BOARDM"}, 0, "DM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir tables;
    ScratchDir work;
    // The paths in these tables are relative, so whether a base exists is decided by the working
    // directory. An empty file is enough, as only its existence counts.
    std::filesystem::current_path(work.path());
    for (const std::string& base : c.bases) work.write(base, "");
    tables.write("CN.@@@", c.bytes);
    set("CNAMES", tables.file("CN"));
    EXPECT_EQ(c.expected, lookup(c.number, std::to_string(c.number)));
    // Leaves `work` before it goes out of scope. The check above is an EXPECT, which does not
    // return on failure, so this line is reached either way.
    std::filesystem::current_path(empty.path());
  }
}

// CNAMES.ADD beside the CNAMES.@@@ that gave the path: the same name with
// .ADD, conference n's 256 bytes at n x 256.
TEST_F(Conference, CnamesAddBesideTheTableThatGaveThePath) {
  // Three records, 768 bytes, with ForceEcho set only in the middle one, so a neighbouring record
  // would show. Cut to 767 bytes, the table no longer holds all of conference 2; conference 3
  // would start right at its end.
  const std::string three = cnamesAddRecord(0, "A0") + cnamesAddRecord(1, "C:\\ATT1") + cnamesAddRecord(0, "C:\\ATT2");
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // in the tables' folder; "/" ends a folder
    bool byVariable;  // CNAMES=folder/CN; else the working directory's CNAMES.@@@
    std::uint32_t number;
    bool fromTable;
    bool forceEcho;
    std::string attachFolder;
  } cases[] = {
      {"by the CNAMES variable", {{"CN.@@@", boardCnames(548, {"M0", "M1", "M2"}, 3)}, {"CN.ADD", three}},
       true, 1, true, true, "C:\\ATT1"},
      {"conference 0 is record 0", {{"CN.@@@", boardCnames(548, {"M0"}, 1)}, {"CN.ADD", three}}, true, 0,
       true, false, "A0"},
      {"in the working directory",
       {{"CNAMES.@@@", cnamesAt(100, {"M0", "M1", "M2"}, 3)}, {"CNAMES.ADD", three}}, false, 2, true, false,
       "C:\\ATT2"},
      {"no CNAMES.ADD", {{"CN.@@@", boardCnames(548, {"M0", "M1"}, 2)}}, true, 1, false, false, ""},
      {"one byte short of the record",
       {{"CN.@@@", boardCnames(548, {"M0", "M1", "M2"}, 3)}, {"CN.ADD", three.substr(0, 767)}}, true, 2,
       false, false, ""},
      {"the record past its end", {{"CN.@@@", boardCnames(548, {"M0", "M1", "M2", "M3"}, 4)}, {"CN.ADD", three}},
       true, 3, false, false, ""},
      {"a folder in its place", {{"CN.@@@", boardCnames(548, {"M0"}, 1)}, {"CN.ADD/", ""}}, true, 0, false,
       false, ""},
      {"only the working directory's, beside another CNAMES.@@@",
       {{"CN.@@@", boardCnames(548, {"M0"}, 1)}, {"CNAMES.ADD", three}}, true, 0, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clear();
    ScratchDir tables;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directory(tables.file(name));
      } else {
        tables.write(name, bytes);
      }
    }
    if (c.byVariable) set("CNAMES", tables.file("CN"));
    // Done for every case, also when the variable is set. In the last row this puts a CNAMES.ADD
    // within reach that does not belong to the CN.@@@ in use, and it must be ignored.
    std::filesystem::current_path(tables.path());
    char path[80] = "1";
    ConferenceSettings got = lookupConference(c.number, path);
    std::filesystem::current_path(empty.path());
    EXPECT_EQ(c.fromTable, got.fromTable);
    // Without a record the settings keep their defaults, so the number is 0 and not the conference
    // asked for.
    EXPECT_EQ(c.fromTable ? c.number : 0u, got.number);
    EXPECT_EQ(c.forceEcho, got.forceEcho);
    EXPECT_EQ(c.attachFolder, got.attachFolder);
  }
}

// The other tables give no settings, even with a CNAMES.ADD in reach; nor
// does a CNAMES.ADD that is a FIFO (a run would wait for its writer).
TEST_F(Conference, NoSettingsFromOtherTablesOrAFifo) {
  const std::string record = cnamesAddRecord(1, "C:\\ATT");
  dir.write("CN.@@@", boardCnames(548, {"M0"}, 1));
  dir.write("CN.ADD", record);
  set("CNAMES", dir.file("CN"));
  set("RNETCONF", dir.write("RNETCONF", rnetconf({"R0"}, 1)));
  char path[80] = "0";
  // RNETCONF decides first, so the CN.ADD present is not consulted.
  EXPECT_FALSE(lookupConference(0, path).fromTable);
  EXPECT_STREQ("R0", path);
  ::unsetenv("RNETCONF");
  // The same files with RNETCONF out of the way do give settings, which shows that the check
  // before failed for the right reason.
  EXPECT_TRUE(lookupConference(0, path).forceEcho);
  dir.write("CN.$$$", cnamesDollar({"D0"}, 1));
  // With CN.@@@ gone CN.$$$ decides, and the CN.ADD still beside it must give nothing.
  std::filesystem::remove(dir.file("CN.@@@"));
  EXPECT_FALSE(lookupConference(0, path).fromTable);
  EXPECT_STREQ("D0", path);
  dir.write("CN.@@@", boardCnames(548, {"M0"}, 1));
  // The regular file has to go first, because mkfifo fails on a name that exists.
  std::filesystem::remove(dir.file("CN.ADD"));
  ASSERT_EQ(0, ::mkfifo(dir.file("CN.ADD").c_str(), 0600));
  EXPECT_FALSE(lookupConference(0, path).fromTable);
  // An unusable CNAMES.ADD costs only the settings; the path from CNAMES.@@@ still stands.
  EXPECT_STREQ("M0", path);
}

}  // namespace
}  // namespace velmora
