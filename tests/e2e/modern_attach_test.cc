// Files attached to messages end to end: a text file's "ATTACH:" line, the
// file copied into the attachment folder (VELMORA_ATTACH_DIR, or CNAMES.ADD's
// AttachLoc of a conference number) under the board's unique name, the
// ATTACH record the message carries, and the runs that refuse one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "conference_tables.h"
#include "modern_support.h"
#include "msgbase/attachment.h"
#include "msgbase/extended_header.h"
#include "msgbase/inspect.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

using modern::baseBytes;
using modern::JsonLine;

// The records at the start of a message's text, decoded as a board reads
// them.
std::vector<ExtendedRecord> recordsOf(const MessageRecord& m) {
  std::vector<ExtendedRecord> records(kMaxExtendedRecords);
  ExtendedRecords read = readExtendedRecords(reinterpret_cast<const std::uint8_t*>(m.storedText.data()),
                                             m.storedText.size(), records.data(), kMaxExtendedRecords);
  records.resize(static_cast<std::size_t>(read.count));
  return records;
}

// The one ATTACH record of `m`, checked whole, with bit 4 of byte 126 and
// the message's text behind it.
AttachRecordText attachmentOf(const MessageRecord& m, const std::string& textAfter) {
  std::vector<ExtendedRecord> records = recordsOf(m);
  EXPECT_EQ(1u, records.size());
  AttachRecordText attached;
  if (records.size() != 1) return attached;
  EXPECT_STREQ("ATTACH", records[0].function);
  EXPECT_EQ('N', records[0].status);
  EXPECT_TRUE(records[0].wellFormed);
  EXPECT_TRUE(parseAttachRecordText(records[0].text, &attached)) << records[0].text;
  EXPECT_EQ(kExtendedAttach, static_cast<std::uint8_t>(m.rawHeader[extended_header::kStatusByte]));
  EXPECT_EQ(textAfter, m.text.substr(extended_header::kSize));
  // The block count covers the record and the text.
  EXPECT_EQ(static_cast<std::size_t>(m.blockCount - 1) * 128, m.storedText.size());
  return attached;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  RunResult ls = runProgram("/bin/ls", {"-1", folder});
  std::size_t at = 0;
  while (at < ls.out.size()) {
    std::size_t end = ls.out.find('\n', at);
    names.push_back(ls.out.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// A node list posted with its file attached: the file in the folder under
// the board's name, byte for byte; the record decodes; the line is gone from
// the text; a second file of the same name gets .001; the receipt, the
// journal line and the run log name the stored file; a rerun the journal
// skips copies nothing.
TEST(AttachE2E, TheFileLandsInTheFolderUnderTheBoardsNameAndTheRecordNamesIt) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
  std::string node = dir.write("nodes.zip", bytes);
  std::string first = dir.write("WEEK.TXT", "ATTACH: " + node + "\r\nThe node list of the week.\n");
  std::string second = dir.write("AGAIN.TXT", "The list again.\nATTACH: " + node + "\n");
  std::vector<std::string> env = {"VELMORA_ATTACH_DIR=" + dir.file("ATT"), "VELMORA_RECEIPT=" + dir.file("r.jsonl"),
                                  "VELMORA_JOURNAL=" + dir.file("j.jsonl"), "VELMORA_LOG=" + dir.file("run.log")};
  RunResult r = runVelmora({base, first, second}, {env, "", ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(2u, messages.size());
  AttachRecordText one = attachmentOf(messages[0], "The node list of the week.\xE3");
  EXPECT_EQ("NODES.ZIP", one.original);
  EXPECT_EQ(70000, one.size);
  EXPECT_EQ("NODES.000", one.stored);
  AttachRecordText two = attachmentOf(messages[1], "The list again.\xE3");
  EXPECT_EQ("NODES.001", two.stored);
  EXPECT_EQ(bytes, readWholeFile(dir.file("ATT/NODES.000")));
  EXPECT_EQ(bytes, readWholeFile(dir.file("ATT/NODES.001")));
  EXPECT_EQ((std::vector<std::string>{"NODES.000", "NODES.001"}), folderNames(dir.file("ATT")));
  EXPECT_EQ(0, runBaseTool({"check", base}).exitCode);

  std::string receipt = readWholeFile(dir.file("r.jsonl"));
  std::string journal = readWholeFile(dir.file("j.jsonl"));
  std::size_t split = receipt.find('\n');
  ASSERT_NE(std::string::npos, split);
  EXPECT_EQ("s:NODES.000", JsonLine::parse(receipt.substr(0, split))["attachment"]);
  EXPECT_EQ("s:NODES.001", JsonLine::parse(receipt.substr(split + 1, receipt.size() - split - 2))["attachment"]);
  EXPECT_EQ("s:NODES.000", JsonLine::parse(journal.substr(0, journal.find('\n')))["attachment"]);
  std::string log = readWholeFile(dir.file("run.log"));
  EXPECT_NE(std::string::npos, log.find("; attached 2 files in " + dir.file("ATT") + ": NODES.000, NODES.001;"))
      << log;

  // velmora-base shows the file attached, and its check finds the stored
  // files in the folder it is given: a warning for one missing or changed.
  RunResult shown = runBaseTool({"show", base, "1"});
  EXPECT_NE(std::string::npos, shown.out.find("\nAttached:  NODES.ZIP, 70000 bytes, stored as NODES.000\n"))
      << shown.out;
  EXPECT_NE(std::string::npos, shown.out.find("\nThe node list of the week.\n")) << shown.out;
  EXPECT_NE(std::string::npos,
            runBaseTool({"show", base, "2", "--json"}).out.find(",\"attachment\":\"NODES.001\","));
  std::string consistent = base + ": 2 messages, high 2, low 1, active 2: consistent\n";
  RunResult checked = runBaseTool({"check", base, "--attach-dir", dir.file("ATT")});
  EXPECT_EQ(0, checked.exitCode);
  EXPECT_EQ(consistent, checked.out);
  ASSERT_EQ(0, ::unlink(dir.file("ATT/NODES.001").c_str()));
  writeWholeFile(dir.file("ATT/NODES.000"), "cut");
  // A stored file no message names (a posting stopped after its copy), and
  // files that are no stored names, which are not the check's.
  dir.write("ATT/stray.004", "left");
  dir.write("ATT/README.TXT", "notes");
  checked = runBaseTool({"check", base, "--attach-dir=" + dir.file("ATT")});
  EXPECT_EQ(0, checked.exitCode);
  EXPECT_EQ("warning: message 1 at block 2: its attachment NODES.000 in " + dir.file("ATT") +
                " has 3 bytes, its record says 70000\n"
                "warning: message 2 at block 4: its attachment NODES.ZIP is not in " + dir.file("ATT") +
                " (NODES.001: No such file or directory)\n"
                "warning: stray.004 in " + dir.file("ATT") +
                ": no message names it (a posting stopped between its copy and its commit leaves one; the board "
                "never offers it)\n" + consistent,
            checked.out);
  ASSERT_EQ(0, ::unlink(dir.file("ATT/stray.004").c_str()));
  ASSERT_EQ(0, ::unlink(dir.file("ATT/README.TXT").c_str()));
  EXPECT_EQ(consistent, runBaseTool({"check", base}).out);
  EXPECT_EQ(2, runBaseTool({"check", base, "--attach-dir", dir.file("NONE")}).exitCode);
  writeWholeFile(dir.file("ATT/NODES.000"), bytes);
  writeWholeFile(dir.file("ATT/NODES.001"), bytes);

  // The journal skips both: nothing copied again, nothing posted.
  std::string before = baseBytes(base);
  r = runVelmora({base, first, second}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(before, baseBytes(base));
  EXPECT_EQ((std::vector<std::string>{"NODES.000", "NODES.001"}), folderNames(dir.file("ATT")));
}

// Through a conference number the folder is CNAMES.ADD's AttachLoc;
// VELMORA_ATTACH_DIR overrides it. A long file's first part alone carries
// the file; each carbon copy of it has a copy of its own. A dry run names
// the name a copy would take and copies nothing.
TEST(AttachE2E, AConferencesFolderTheFirstPartOnlyAndADryRun) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  ASSERT_EQ(0, ::mkdir(dir.file("CONFATT").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("OVER").c_str(), 0755));
  dir.write("CNAMES.@@@", boardCnames(548, {"OTHER", "MSGS"}, 2));
  dir.write("CNAMES.ADD", cnamesAddRecord(0, "") + cnamesAddRecord(0, dir.file("CONFATT")));
  dir.write("LOG.ARJ", "archive");
  std::string longText = "ATTACH: LOG.ARJ\nCC: MARY\n";
  for (int i = 0; i < 150; ++i) longText += "line " + std::to_string(i) + "\n";
  dir.write("LONG.TXT", longText);
  RunResult r = runVelmora({"1", "LONG.TXT"}, {{}, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(4u, messages.size());  // two parts, each to ALL and to MARY
  for (std::size_t i = 0; i < 2; ++i) {
    std::vector<ExtendedRecord> records = recordsOf(messages[i]);
    ASSERT_EQ(1u, records.size()) << i;
    EXPECT_EQ(std::string("LOG.ARJ (7) LOG.00") + static_cast<char>('0' + i), records[0].text);
  }
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_TRUE(recordsOf(messages[i]).empty()) << i;
    EXPECT_EQ(0, messages[i].rawHeader[extended_header::kStatusByte]) << i;
  }
  EXPECT_EQ((std::vector<std::string>{"LOG.000", "LOG.001"}), folderNames(dir.file("CONFATT")));

  dir.write("SHORT.TXT", "ATTACH: LOG.ARJ\nHello\n");
  r = runVelmora({"1", "SHORT.TXT"}, {{"VELMORA_ATTACH_DIR=" + dir.file("OVER")}, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ((std::vector<std::string>{"LOG.000"}), folderNames(dir.file("OVER")));
  EXPECT_EQ(2u, folderNames(dir.file("CONFATT")).size());

  // A UTF-8 text file's path is the file system's UTF-8 again.
  ASSERT_EQ(0, ::mkdir(dir.file("caf\xC3\xA9").c_str(), 0755));
  dir.write("caf\xC3\xA9/nodes.zip", "list");
  dir.write("UTF8.TXT", "ATTACH: caf\xC3\xA9/nodes.zip\nHello\n");
  r = runVelmora({"1", "UTF8.TXT"}, {{"VELMORA_CHARSET=utf-8", "VELMORA_ATTACH_DIR=" + dir.file("OVER")}, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("list", readWholeFile(dir.file("OVER/NODES.000")));

  std::string before = baseBytes(base);
  r = runVelmora({"1", "SHORT.TXT", "SHORT.TXT"}, {{"VELMORA_DRYRUN=1"}, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::size_t split = r.out.find('\n');
  ASSERT_NE(std::string::npos, split);
  EXPECT_EQ("s:LOG.002", JsonLine::parse(r.out.substr(0, split))["attachment"]);
  EXPECT_EQ("s:LOG.003", JsonLine::parse(r.out.substr(split + 1, r.out.size() - split - 2))["attachment"]);
  EXPECT_EQ(before, baseBytes(base));
  EXPECT_EQ(2u, folderNames(dir.file("CONFATT")).size());
}

// What is refused: code 5 (13 for a folder that cannot be written), the
// message naming the text file and the file, nothing posted, nothing left in
// the folder.
TEST(AttachE2E, RefusalsPostNothingAndLeaveTheFolderEmpty) {
  struct Case {
    const char* label;
    const char* create;    // velmora-base create option
    bool folder;           // VELMORA_ATTACH_DIR set
    std::string attach;    // the ATTACH: value
    int code;
    std::string says;      // behind "A.TXT: ATTACH: <value>: " (or the whole text, for code 13)
  } cases[] = {
      {"no folder known", "--idx", false, "nodes.zip", 5,
       "no attachment folder (VELMORA_ATTACH_DIR, or a conference number)"},
      {"a 14.x base", "", true, "nodes.zip", 5, "the base gets no extended headers (a 14.x base; VELMORA_EXTENDED=yes)"},
      {"no such file", "--idx", true, "gone.zip", 5, "No such file or directory"},
      {"a FIFO", "--idx", true, "pipe.zip", 5, "not a regular file"},
      {"too large", "--idx", true, "big.arj", 5, "larger than 67108864 bytes"},
      {"no DOS name", "--idx", true, "weekly-nodes.zip", 5, "not a DOS file name (8 characters, a dot and 3)"},
      {"a device's name", "--idx", true, "aux.zip", 5, "not a DOS file name (8 characters, a dot and 3)"},
      {"the folder cannot be written", "--idx", true, "nodes.zip", 13, "ATT/NODES.000: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.code == 13 && ::geteuid() == 0) continue;
    ScratchDir dir;
    std::string base = makeBase(dir, "MSGS", c.create[0] ? std::vector<std::string>{c.create} : std::vector<std::string>{});
    ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
    dir.write("nodes.zip", "list");
    dir.write("weekly-nodes.zip", "list");
    dir.write("aux.zip", "list");
    ASSERT_EQ(0, ::mkfifo(dir.file("pipe.zip").c_str(), 0600));
    dir.write("big.arj", "");
    ASSERT_EQ(0, ::truncate(dir.file("big.arj").c_str(), kMaxAttachmentBytes + 1));
    dir.write("FIRST.TXT", "Posted before.\n");
    dir.write("A.TXT", "ATTACH: " + c.attach + "\nText\n");
    std::string before = baseBytes(base);
    std::vector<std::string> env;
    if (c.folder) env.push_back("VELMORA_ATTACH_DIR=" + dir.file("ATT"));
    if (c.code == 13) {
      ASSERT_EQ(0, ::chmod(dir.file("ATT").c_str(), 0555));
    }
    RunResult r = runVelmora({"MSGS", "A.TXT"}, {env, dir.path(), ""});
    ::chmod(dir.file("ATT").c_str(), 0755);
    std::string text = c.code == 13 ? dir.file(c.says) : "A.TXT: ATTACH: " + c.attach + ": " + c.says;
    EXPECT_EQ(c.code, r.exitCode) << r.err;
    std::string message = (c.code == 13 ? "Unexpected DOS Error [" : "Error accessing file [") + text + "]";
    EXPECT_EQ(exitMessage(c.code, message), r.err);
    EXPECT_EQ(before, baseBytes(base));
    EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
    // A file before it in the same run is posted; the refused one is not.
    if (c.code == 13) continue;
    r = runVelmora({"MSGS", "FIRST.TXT", "A.TXT"}, {env, dir.path(), ""});
    EXPECT_EQ(c.code, r.exitCode) << r.err;
    std::vector<MessageRecord> posted = readCheckedBase(base);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("Posted before.\xE3", posted[0].text);
    EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
  }
  // A second ATTACH: line (a message carries one file), and one that names
  // none.
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  dir.write("nodes.zip", "list");
  const std::pair<std::string, std::string> lines[] = {
      {"ATTACH: nodes.zip\nText\nATTACH: nodes.zip\n", "A.TXT: ATTACH: nodes.zip: a second file (a message carries one)"},
      {"ATTACH: \nText\n", "A.TXT: ATTACH: names no file"},
  };
  for (const auto& [text, says] : lines) {
    dir.write("A.TXT", text);
    RunResult r = runVelmora({"MSGS", "A.TXT"}, {{"VELMORA_ATTACH_DIR=" + dir.file("ATT")}, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode);
    EXPECT_EQ(exitMessage(5, "Error accessing file [" + says + "]"), r.err);
    EXPECT_TRUE(readCheckedBase(base).empty());
    EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
  }
}

// The run's own files lie beside its text files as often as not: an
// ATTACH: line naming the base, an index, the commit record, the journal,
// the receipt file or the log, by any case of its name, is refused (code
// 5) with the base, the folder and those files as they were.
TEST(AttachE2E, TheRunsOwnFilesAreNeverAttached) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  std::vector<std::string> env = {"VELMORA_ATTACH_DIR=" + dir.file("ATT"), "VELMORA_JOURNAL=POSTED.JNL",
                                  "VELMORA_RECEIPT=RECEIPT.LOG", "VELMORA_LOG=RUN.LOG"};
  // A first run makes the journal, the receipt file, the log and the
  // commit record.
  dir.write("FIRST.TXT", "Posted before.\n");
  ASSERT_EQ(0, runVelmora({"MSGS", "FIRST.TXT"}, {env, dir.path(), ""}).exitCode);
  for (const char* own : {"msgs", "MSGS.NDX", "MSGS.IDX", "MSGS.VCR", "POSTED.JNL", "RECEIPT.LOG", "RUN.LOG"}) {
    SCOPED_TRACE(own);
    ASSERT_EQ(0, ::access(dir.file(std::string(own) == "msgs" ? "MSGS" : own).c_str(), F_OK));
    dir.write("A.TXT", std::string("ATTACH: ") + own + "\nText\n");
    std::string before = baseBytes(base);
    RunResult r = runVelmora({"MSGS", "A.TXT"}, {env, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_EQ(exitMessage(5, std::string("Error accessing file [A.TXT: ATTACH: ") + own +
                                 ": the message base, an index, its commit record, the journal, the receipt file "
                                 "or the log]"),
              r.err);
    EXPECT_EQ(before, baseBytes(base));
    EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
  }
  EXPECT_EQ(1u, readCheckedBase(base).size());
}

// A text file's ATTACH: line names a file in the text file's own folder or
// below it: a relative path is taken from that folder (not from the current
// one), an absolute one must lie in it, and ".." or a link that leads out
// is refused (code 5) with the base as it was and the folder empty. Both
// sides are compared as real paths: a text file named through a linked
// folder attaches what lies beside it.
TEST(AttachE2E, TheFileMustLieInTheTextFilesFolderOrBelow) {
  struct Case {
    const char* label;
    std::string text;    // the text file, from the run's folder
    std::string attach;  // the ATTACH: value; "@" stands for the scratch folder
    const char* got;     // the bytes stored; null: refused as outside
  } cases[] = {
      {"beside it", "IN/A.TXT", "nodes.zip", "inside"},
      {"in a subfolder", "IN/A.TXT", "sub/deep.zip", "deep"},
      {"a .. that stays inside", "IN/A.TXT", "sub/../nodes.zip", "inside"},
      {"absolute, inside", "IN/A.TXT", "@/IN/sub/deep.zip", "deep"},
      {"a link inside to a file inside", "IN/A.TXT", "same.zip", "inside"},
      {"through a linked folder", "LINKED/A.TXT", "nodes.zip", "inside"},
      {"absolute through the linked folder", "LINKED/A.TXT", "@/IN/nodes.zip", "inside"},
      {"a .. that leads out", "IN/A.TXT", "../nodes.zip", nullptr},
      {"a .. from a subfolder", "IN/sub/A.TXT", "../../nodes.zip", nullptr},
      {"absolute, outside", "IN/A.TXT", "@/secret.dat", nullptr},
      {"a folder whose name begins as the text's", "IN/A.TXT", "@/INBOX/x.zip", nullptr},
      {"a link inside to a file outside", "IN/A.TXT", "link.zip", nullptr},
      {"a linked folder inside leading out", "IN/A.TXT", "out/secret.dat", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = makeBase(dir, "MSGS", {"--idx"});
    for (const char* folder : {"ATT", "IN", "IN/sub", "INBOX"}) ASSERT_EQ(0, ::mkdir(dir.file(folder).c_str(), 0755));
    dir.write("IN/nodes.zip", "inside");
    dir.write("IN/sub/deep.zip", "deep");
    // Of the same name in the run's folder: a relative path is not taken
    // from there.
    dir.write("nodes.zip", "outside");
    dir.write("secret.dat", "secret");
    dir.write("INBOX/x.zip", "inbox");
    ASSERT_EQ(0, ::symlink("nodes.zip", dir.file("IN/same.zip").c_str()));
    ASSERT_EQ(0, ::symlink(dir.file("secret.dat").c_str(), dir.file("IN/link.zip").c_str()));
    ASSERT_EQ(0, ::symlink("..", dir.file("IN/out").c_str()));
    ASSERT_EQ(0, ::symlink("IN", dir.file("LINKED").c_str()));
    std::string attach = c.attach;
    if (attach[0] == '@') attach = dir.path() + attach.substr(1);
    dir.write(c.text, "ATTACH: " + attach + "\nText\n");
    std::string before = baseBytes(base);
    RunResult r = runVelmora({"MSGS", c.text}, {{"VELMORA_ATTACH_DIR=" + dir.file("ATT")}, dir.path(), ""});
    if (c.got) {
      ASSERT_EQ(0, r.exitCode) << r.err;
      std::vector<MessageRecord> posted = readCheckedBase(base);
      ASSERT_EQ(1u, posted.size());
      std::vector<std::string> stored = folderNames(dir.file("ATT"));
      ASSERT_EQ(1u, stored.size());
      EXPECT_EQ(c.got, readWholeFile(dir.file("ATT/" + stored[0])));
      continue;
    }
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_EQ(exitMessage(5, "Error accessing file [" + c.text + ": ATTACH: " + attach +
                                 ": outside the text file's folder]"),
              r.err);
    EXPECT_EQ(before, baseBytes(base));
    EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
    // The same refusal in a dry run, which copies nothing anyway.
    r = runVelmora({"MSGS", c.text}, {{"VELMORA_ATTACH_DIR=" + dir.file("ATT"), "VELMORA_DRYRUN=1"}, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
  }
  // Text from standard input has no folder to take a file from.
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  dir.write("nodes.zip", "list");
  std::string before = baseBytes(base);
  RunResult r = runVelmora({"MSGS", "/dev/stdin"},
                           {{"VELMORA_ATTACH_DIR=" + dir.file("ATT")}, dir.path(), "ATTACH: nodes.zip\nText\n"});
  EXPECT_EQ(5, r.exitCode) << r.err;
  EXPECT_EQ(exitMessage(5, "Error accessing file [/dev/stdin: ATTACH: nodes.zip: text from standard input has no "
                           "folder of its own]"),
            r.err);
  EXPECT_EQ(before, baseBytes(base));
  EXPECT_TRUE(folderNames(dir.file("ATT")).empty());
}

}  // namespace
}  // namespace velmora::testing
