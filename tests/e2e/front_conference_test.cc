// A conference number in place of the message base, end to end: the tables
// the program finds, and what it makes of their paths. A base that is found
// and exists, with no input file, ends with "Nothing to do!"; one that is
// not ends with the path in the message base error.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "capture_text.h"
#include "conference_tables.h"
#include "msgbase/inspect.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// `count` records of `size` bytes, record i holding fields[i] at `offset`.
std::string records(std::size_t size, std::size_t offset, const std::vector<std::string>& fields,
                    std::size_t count) {
  // The filler byte 0xEE is neither zero nor ASCII text, so a lookup that reads at the wrong
  // offset, or in a record with no field of its own, does not find what looks like an empty path.
  // Records from fields.size() up to `count` stay filler throughout.
  std::string bytes(size * count, '\xEE');
  for (std::size_t i = 0; i < fields.size() && i < count; ++i) {
    // The replaced length equals the field's length, so the table keeps its size of size * count
    // bytes. This holds while the field ends inside the table: 64-byte records with a 29-byte
    // field at 33 end it at 62. A field running past the last record would make the file longer
    // and shift the record count a test relies on.
    bytes.replace(i * size + offset, fields[i].size(), fields[i]);
  }
  return bytes;
}

// The path padded with zeros to 29 bytes: "C:\PCB\MAIN\MSGS" has 16 characters and gets 13 zeros.
// A path of 29 or more is cut to 29 and has no zero behind it.
std::string field29(const std::string& path) {
  std::string f = path;
  f.resize(29, '\0');
  return f;
}

// An empty path becomes 29 zeros, a record that is there but names no base. That differs from a
// record beyond the list, which keeps its filler bytes.
std::vector<std::string> fields29(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(field29(p));
  return out;
}

// Conference n's path lies at 80 * n + 12, so conference 1 has it at byte 92.
std::string rnetconf(const std::vector<std::string>& paths, std::size_t count) {
  return records(80, 12, fields29(paths), count);
}

// These paths carry their length in one byte at offset 20 and start at 21, with no zero behind
// them; the bytes after the text stay filler, so only the length byte tells where the path ends.
// An empty path gives a length of 0. The length has to fit one byte, as the 100 of the overlong
// path does.
std::string confinfo(const std::vector<std::string>& paths, std::size_t count) {
  std::vector<std::string> fields;
  for (const auto& p : paths) fields.push_back(std::string(1, static_cast<char>(p.size())) + p);
  return records(473, 20, fields, count);
}

// The table tells its own record size in its first two bytes, low byte first: 548 is 0x0224 and is
// stored as 0x24, 0x02. These bytes lie over the start of record 0, whose path at 33 is not
// touched by them.
std::string cnamesAt(std::uint16_t size, const std::vector<std::string>& paths, std::size_t count) {
  std::string bytes = records(size, 33, fields29(paths), count);
  // A count of 0 gives an empty string, which has to grow before the size can be written into it.
  if (bytes.size() < 2) bytes.resize(2);
  bytes[0] = static_cast<char>(size & 0xFF);
  bytes[1] = static_cast<char>(size >> 8);
  return bytes;
}

// A CNAMES.@@@ of 1-byte records, so that a high conference number needs no
// large file: conference n's path field lies at n + 33.
std::string cnamesOfOneByteRecords(std::size_t n, const std::string& path) {
  // The path fields of neighbouring conferences overlap with 1-byte records, so one table can hold
  // just one path. For conference 65535 the file has 65535 + 33 + 29 = 65597 bytes.
  std::string bytes(n + 33, '\xEE');
  bytes[0] = 1;
  bytes[1] = 0;
  return bytes + field29(path);
}

// This layout has no record size in front: the first bytes of record 0 stay filler, and the 568
// has to be known to the reader. Conference 1's path lies at 568 + 33 = 601.
std::string cnamesDollar(const std::vector<std::string>& paths, std::size_t count) {
  return records(568, 33, fields29(paths), count);
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string is found at every position and the loop would
// not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The entries of `files` are made in the order listed, with each directory before the files in it.
// A name without the slash and with empty bytes is an empty file, which is enough to stand for a
// message base.
struct Case {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // a name ending in "/" is a directory
  std::vector<std::string> env;                            // "$D" is the working directory
  std::string word;
  int code;
  std::string path;  // in the message base error, for code 4
};

// The paths in the tables differ so that the error tells which table answered. With a two-record
// RNETCONF and conference 2, the expected [I2] can come from CONFINFO alone. When no table
// answers, the error holds the word as typed, such as [12].
TEST(FrontConference, Lookups) {
  // Drive C: becomes the folder c of the scratch directory. "$D" stays in the text here because
  // each case gets its own directory, known only inside the loop.
  const std::string drives = "VELMORA_DRIVES=C=$D/c";
  const Case cases[] = {
      {"no table anywhere", {}, {}, "12", 4, "12"},
      {"RNETCONF in the working directory, a DOS path in any case",
       {{"RNETCONF", rnetconf({"", "MAIN\\MSGS"}, 2)}, {"main/", ""}, {"main/msgs", ""}}, {}, "1", 6, ""},
      {"RNETCONF names a directory",
       {{"c/", ""}, {"c/pcb/", ""}, {"c/pcb/RNETCONF", rnetconf({"C:\\PCB\\MAIN\\MSGS"}, 1)},
        {"c/pcb/main/", ""}, {"c/pcb/main/msgs", ""}},
       {drives, "RNETCONF=C:\\PCB"}, "0", 6, ""},
      {"RNETCONF names a directory with a backslash",
       {{"c/", ""}, {"c/pcb/", ""}, {"c/pcb/RNETCONF", rnetconf({"C:\\PCB\\MSGS"}, 1)}, {"c/pcb/MSGS", ""}},
       {drives, "RNETCONF=C:\\PCB\\"}, "0", 6, ""},
      {"RNETCONF names a drive",
       {{"c/", ""}, {"c/RNETCONF", rnetconf({"X", "C:\\BASE"}, 2)}, {"c/BASE", ""}},
       {drives, "RNETCONF=C:"}, "1", 6, ""},
      {"RNETCONF names the file", {{"t/", ""}, {"t/MYCONF", rnetconf({"NOPE"}, 1)}},
       {"RNETCONF=$D/t/MYCONF"}, "0", 4, "NOPE"},
      {"an RNETCONF too short for the conference gives way to CONFINFO",
       {{"RNETCONF", rnetconf({"R0", "R1"}, 2)}, {"t/", ""}, {"t/INFO", confinfo({"", "", "I2"}, 3)}},
       {"CONFINFO=$D/t/INFO"}, "2", 4, "I2"},
      {"a CONFINFO in the working directory is not used",
       {{"CONFINFO", confinfo({"MSGS", "MSGS", "MSGS", "MSGS"}, 4)}, {"MSGS", ""}}, {}, "3", 4, "3"},
      {"a CONFINFO length byte of 0", {{"INFO", confinfo({""}, 1)}}, {"CONFINFO=INFO"}, "0", 4, ""},
      {"a CONFINFO path too long for the field",
       {{"INFO", confinfo({"", std::string(100, 'p')}, 2)}}, {"CONFINFO=INFO"}, "1", 4, "1"},
      {"a CNAMES.@@@ of exactly n records", {{"CNAMES.@@@", cnamesAt(64, {"MSGS", "MSGS"}, 2)}, {"MSGS", ""}},
       {}, "2", 4, ""},
      {"CNAMES names the tables before the working directory's",
       {{"c/", ""}, {"c/pcb/", ""}, {"c/pcb/CNAMES.@@@", cnamesAt(64, {"", "", "C:\\PCB\\FROMVAR"}, 3)},
        {"c/pcb/FROMVAR", ""}, {"CNAMES.@@@", cnamesAt(64, {"", "", "CWD"}, 3)}},
       {drives, "CNAMES=C:\\PCB\\CNAMES"}, "2", 6, ""},
      {"CNAMES.@@@ as the board writes it: MsgFile at 27 of 548-byte records",
       {{"c/", ""}, {"c/pcb/", ""}, {"c/pcb/CNAMES.@@@", boardCnames(548, {"", "", "C:\\PCB\\MAIN\\MSGS"}, 3)},
        {"c/pcb/main/", ""}, {"c/pcb/main/msgs", ""}},
       {drives, "CNAMES=C:\\PCB\\CNAMES"}, "2", 6, ""},
      {"the board's layout without the base: the error names the whole path",
       {{"CNAMES.@@@", boardCnames(548, {"C:\\PCB\\MAIN\\MSGS"}, 1)}}, {}, "0", 4, "C:\\PCB\\MAIN\\MSGS"},
      {"548-byte records with the path at 33 still give their base",
       {{"CNAMES.@@@", cnamesAt(548, {"", "MSGS"}, 2)}, {"MSGS", ""}}, {}, "1", 6, ""},
      {"CNAMES.$$$ in the working directory", {{"CNAMES.$$$", cnamesDollar({"", "BASE1"}, 2)}, {"BASE1", ""}},
       {}, "1", 6, ""},
      {"blanks in a path field stay", {{"RNETCONF", rnetconf({"MSGS   "}, 1)}, {"MSGS", ""}}, {}, "0", 4,
       "MSGS   "},
      {"a file named by the number is the base", {{"RNETCONF", rnetconf({}, 13)}, {"12", ""}}, {}, "12", 6, ""},
      {"0 is a conference", {{"RNETCONF", rnetconf({"NOPE0"}, 1)}}, {}, "0", 4, "NOPE0"},
      {"leading zeros", {{"RNETCONF", rnetconf({"", "", "", "", "", "", "", "MSGS"}, 8)}, {"MSGS", ""}}, {},
       "007", 6, ""},
      {"digits then letters", {{"RNETCONF", rnetconf({"", "", "", "MSGS"}, 4)}, {"MSGS", ""}}, {}, "3x", 6, ""},
      {"above 65535 is no conference", {{"RNETCONF", rnetconf({"MSGS"}, 1)}, {"MSGS", ""}}, {}, "65536", 4,
       "65536"},
      {"65535 is a conference", {{"CNAMES.@@@", cnamesOfOneByteRecords(65535, "MSGS")}, {"MSGS", ""}}, {},
       "65535", 6, ""},
      {"65536 is none, even in a table that reaches it",
       {{"CNAMES.@@@", cnamesOfOneByteRecords(65536, "MSGS")}, {"MSGS", ""}}, {}, "65536", 4, "65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each case, so that no table or base left by one case can answer the
    // lookup of the next.
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directories(dir.file(name));
      } else {
        dir.write(name, bytes);
      }
    }
    std::vector<std::string> env;
    for (const auto& e : c.env) env.push_back(replaceAll(e, "$D", dir.path()));
    RunResult r = runVelmora({c.word}, {env, dir.path(), ""});
    EXPECT_EQ(c.code, r.exitCode);
    EXPECT_EQ("", r.out);
    // The path is compared even when it is empty: [] means that a table answered with an empty
    // path, as with the length byte of 0, while [0] would mean that the number itself was taken as
    // the base.
    if (c.code == 4) {
      EXPECT_EQ(exitMessage(4, "Error accessing Messagebase [" + c.path + "]"), r.err);
    } else {
      EXPECT_EQ(exitMessage(6, "Nothing to do!"), r.err);
    }
  }
}

// ForceEcho in the conference's CNAMES.ADD record: every message of a base
// given by the conference's number is echoed, whatever -e, -l or a NOECHO:
// line says, and the first NOECHO: not followed is told once. The base is
// conference 1 (CNAMES.@@@ and CNAMES.ADD in the working directory);
// conference 0's record says the opposite.
TEST(FrontConference, ForceEchoEchoesEveryMessage) {
  const std::string kStars = std::string(40, '*') + "\r\n";
  // The two tables hold the same two records in opposite order. Reading the record of the wrong
  // conference therefore turns the expected echo flags around instead of passing unnoticed.
  const std::string forced = cnamesAddRecord(0, "") + cnamesAddRecord(1, "");
  const std::string free = cnamesAddRecord(1, "") + cnamesAddRecord(0, "");
  const std::string told = "VELMORA: NOECHO: not followed [A.TXT]: conference 1 echoes every message\n";
  struct EchoCase {
    const char* label;
    std::string add;  // CNAMES.ADD; empty: none
    std::vector<std::string> args;
    // One flag for each message in the order of posting. A.TXT counts twice, for its own message
    // and for the copy to Mary, so A.TXT and B.TXT together need three flags.
    std::vector<bool> echoes;
    std::string err;
  } cases[] = {
      {"echoed without -e", forced, {"1", "P.TXT"}, {true}, ""},
      {"echoed over -l", forced, {"-l", "1", "P.TXT"}, {true}, ""},
      {"echoed over NOECHO: lines, every part and copy, told once", forced, {"1", "A.TXT", "B.TXT"},
       {true, true, true}, told},
      {"a capture echoed", forced, {"-j", "1", "CAP.TXT"}, {true}, ""},
      {"an answer file's message echoed", forced, {"-qANS.TXT", "1"}, {true}, ""},
      {"ForceEcho off: NOECHO: and -e as always", free, {"-e", "1", "A.TXT", "P.TXT"}, {false, false, true}, ""},
      {"no CNAMES.ADD", "", {"1", "A.TXT", "P.TXT"}, {false, false, false}, ""},
      {"a short CNAMES.ADD", forced.substr(0, 511), {"1", "P.TXT"}, {false}, ""},
      {"the base given as its path", forced, {"MSGS", "A.TXT", "P.TXT"}, {false, false, false}, ""},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = makeBase(dir);
    // Conference 1 leads to MSGS, the same base that one case names by its path. Those runs differ
    // in how the base is given, which is what decides whether ForceEcho applies.
    dir.write("CNAMES.@@@", boardCnames(548, {"OTHER", "MSGS"}, 2));
    // An empty `add` leaves the file out altogether, which is not the same case as a file that is
    // too short.
    if (!c.add.empty()) dir.write("CNAMES.ADD", c.add);
    dir.write("P.TXT", "Plain\n");
    dir.write("A.TXT", "NOECHO:\nCC: Mary\nFirst\n");
    dir.write("B.TXT", "NOECHO:\nSecond\n");
    dir.write("CAP.TXT", captured("01-15-24", "14:05", "BOB", "JANE", "Hello", ' ', "Text\r\n"));
    dir.write("ANS.TXT", kStars + "From: JANE SMITH, SPRINGFIELD\r\nQ1? Yes\r\n");
    RunResult r = runVelmora(c.args, {{}, dir.path(), ""});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.err, r.err);
    std::vector<MessageRecord> messages = readCheckedBase(base);
    // This has to stop the test on a mismatch, as the loop below indexes `echoes` by message
    // number.
    ASSERT_EQ(c.echoes.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(c.echoes[i], messages[i].echo) << i;
  }
}

}  // namespace
}  // namespace velmora::testing
