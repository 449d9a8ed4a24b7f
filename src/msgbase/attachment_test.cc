/*
 * Checks the attachment helpers and AttachmentStore, first as plain text functions and then
 * against real files. The name, record and path tests run tables of inputs through one function
 * each and need no disk. The store tests build a scratch folder with a subfolder "att" as the
 * attachment folder, call store() and compare the names, sizes, exit codes and failure texts it
 * gives with what then lies on the disk. Within such a test the calls share that folder, so their
 * order matters: a copy takes a number that later calls find used.
 */
#include "msgbase/attachment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/exit.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::readWholeFile;

TEST(Attachment, NameIsTheLastComponentAsADosName) {
  // A null name marks a path that must be refused; otherwise it is the exact upper-cased result.
  struct Case {
    const char* path;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"nodes.zip", "NODES.ZIP"},
      {"/srv/logs/week51.arj", "WEEK51.ARJ"},
      {"C:\\PCB\\LOGS\\CALLS.LOG", "CALLS.LOG"},
      {"D:readme", "README"},
      {"/x/ABCDEFGH.TXT", "ABCDEFGH.TXT"},
      {"/x/~A_$(1)!.{}", "~A_$(1)!.{}"},
      {"/x/ABCDEFGHI.TXT", nullptr},     // stem of nine
      {"/x/nodes.text", nullptr},         // extension of four
      {"/x/a.b.c", nullptr},              // two dots
      {"/x/.profile", nullptr},           // no stem
      {"/x/trailing.", nullptr},          // a dot with nothing after it
      {"/x/", nullptr},                   // no name at all
      {"/x/two words", nullptr},          // a blank
      {"/x/caf\xC3\xA9.txt", nullptr},    // no DOS character
      {"/x/a*b.txt", nullptr},
      {"/x/con.txt", nullptr},            // devices
      {"/x/LPT1", nullptr},
      {"/x/aux", nullptr},
      {"/x/clock$", nullptr},
      {"/x/nul", nullptr},
      {"COM1.TXT", nullptr},
      {"C:\\IN\\Prn.Zip", nullptr},
      {"conin$", nullptr},
      {"CONOUT$", nullptr},
      {"/x/COM10.TXT", "COM10.TXT"},      // no port of DOS or Windows
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    // Left without a value on purpose: a refused path must still read back as "", so
    // attachmentNameOf has to write the buffer on its failing way too.
    char name[kDosNameSize];
    bool taken = attachmentNameOf(c.path, name);
    if (c.name) {
      // An ASSERT, since the comparison after it means something only for a name that was taken.
      ASSERT_TRUE(taken) << c.path;
      EXPECT_STREQ(c.name, name) << c.path;
    } else {
      EXPECT_FALSE(taken) << c.path;
      EXPECT_STREQ("", name) << c.path;
    }
  }
}

TEST(Attachment, StoredNameTakesTheNumberAsItsExtension) {
  // The number is padded to three digits (12 gives ".012") and replaces an extension or is added
  // where there is none; "DATA.000" with 0 comes out unchanged.
  struct Case {
    const char* original;
    int n;
    const char* stored;
  } cases[] = {
      {"NODES.ZIP", 0, "NODES.000"},  {"NODES.ZIP", 1, "NODES.001"},
      {"README", 12, "README.012"},   {"ABCDEFGH.TXT", 999, "ABCDEFGH.999"},
      {"DATA.000", 0, "DATA.000"},
  };
  for (const Case& c : cases) {
    char stored[kDosNameSize];
    storedNameOf(c.original, c.n, stored);
    EXPECT_STREQ(c.stored, stored) << c.original << " " << c.n;
  }
}

TEST(Attachment, StoredNamesAreTheWritersOwnOnly) {
  for (const char* name : {"NODES.000", "A.999", "ABCDEFGH.123", "~A_$(1)!.007"}) EXPECT_TRUE(isStoredName(name)) << name;
  // Near misses, most of them breaking one rule: two or four digits, an empty stem, a stem of
  // nine, a path separator, a blank, a drive, no extension.
  for (const char* name : {"", "NODES.ZIP", "NODES.00", "NODES.0000", ".000", "ABCDEFGHI.000", "../X.000", "A/B.000",
                           "A B.000", "C:X.000", "NODES"}) {
    EXPECT_FALSE(isStoredName(name)) << name;
  }
}

TEST(Attachment, RecordTextReadsBackAndRefusesWhatNoBoardWrites) {
  EXPECT_EQ("NODES.ZIP (123456) NODES.000", attachRecordText("NODES.ZIP", 123456, "NODES.000"));
  // The longest names and the largest size give 12 + 1 + 10 + 1 + 12 = 36 bytes, "(67108864)"
  // being the ten in the middle.
  std::string longest = attachRecordText("ABCDEFGH.TXT", kMaxAttachmentBytes, "ABCDEFGH.999");
  EXPECT_LE(longest.size(), 60u) << "the record's text holds 60 bytes";
  AttachRecordText read;
  ASSERT_TRUE(parseAttachRecordText("NODES.ZIP (123456) NODES.000", &read));
  EXPECT_EQ("NODES.ZIP", read.original);
  EXPECT_EQ(123456, read.size);
  EXPECT_EQ("NODES.000", read.stored);
  // An empty file is a valid attachment, so a size of 0 must not be taken for a missing one.
  ASSERT_TRUE(parseAttachRecordText("README (0) README.000", &read));
  EXPECT_EQ(0, read.size);
  // The last text has twenty nines, more than a signed 64-bit size can hold: the parser must
  // refuse it rather than wrap or cut it.
  for (const char* bad : {"", "NODES.ZIP", "NODES.ZIP (12) ", "NODES.ZIP (12)NODES.000", "NODES.ZIP () X.000",
                          "NODES.ZIP (1a) X.000", " (12) X.000", "A B (12) X.000", "A (12) X 000",
                          "A (99999999999999999999) X.000"}) {
    EXPECT_FALSE(parseAttachRecordText(bad, &read)) << bad;
  }
}

// Each folder is tried with and without its trailing separator, and neither form may lose or
// double it.
TEST(Attachment, PathInFolderUsesTheFoldersSeparator) {
  EXPECT_EQ("/srv/att/N.000", pathInFolder("/srv/att", "N.000"));
  EXPECT_EQ("/srv/att/N.000", pathInFolder("/srv/att/", "N.000"));
  EXPECT_EQ("C:\\PCB\\ATT\\N.000", pathInFolder("C:\\PCB\\ATT", "N.000"));
  EXPECT_EQ("C:\\PCB\\ATT\\N.000", pathInFolder("C:\\PCB\\ATT\\", "N.000"));
}

TEST(Attachment, SourceIsTakenFromTheTextFilesFolder) {
  // ".." is joined as written, not resolved here, and "c:NODES.ZIP" counts as rooted though no
  // slash follows the drive. A text file without a folder leaves the source name alone.
  struct Case {
    const char* source;
    const char* from;
    const char* expected;
  } cases[] = {
      {"NODES.ZIP", "/srv/in/A.TXT", "/srv/in/NODES.ZIP"},
      {"sub/NODES.ZIP", "/srv/in/A.TXT", "/srv/in/sub/NODES.ZIP"},
      {"../NODES.ZIP", "/srv/in/A.TXT", "/srv/in/../NODES.ZIP"},
      {"NODES.ZIP", "A.TXT", "NODES.ZIP"},
      {"NODES.ZIP", "C:\\IN\\A.TXT", "C:\\IN\\NODES.ZIP"},
      {"/etc/shadow", "/srv/in/A.TXT", "/etc/shadow"},
      {"\\PCB\\PCBOARD.DAT", "/srv/in/A.TXT", "\\PCB\\PCBOARD.DAT"},
      {"C:\\PCB\\PCBOARD.DAT", "/srv/in/A.TXT", "C:\\PCB\\PCBOARD.DAT"},
      {"c:NODES.ZIP", "/srv/in/A.TXT", "c:NODES.ZIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, attachmentSourcePath(c.source, c.from)) << c.source;
}

TEST(Attachment, StoreCopiesUnderTheFirstFreeNameAndRemoves) {
  ScratchDir dir;
  // The text file that names the file to attach, beside it.
  std::string from = dir.file("LIST.TXT");
  ASSERT_EQ(0, ::mkdir(dir.file("att").c_str(), 0755));
  // The length is given because the bytes hold a NUL, at which a plain C string would end: 9 + 2 +
  // 1 + 1 = 13. The copy must bring the NUL and the 0xFF through unchanged.
  std::string bytes("node list\r\n\0\xFF", 13);
  std::string source = dir.write("nodes.zip", bytes);
  AttachmentStore store;
  ASSERT_TRUE(store.setFolder(dir.file("att").c_str()));
  ASSERT_TRUE(store.known());
  for (const char* expected : {"NODES.000", "NODES.001"}) {
    // LIST.TXT itself is never created; store() gets by with its path, which gives the folder the
    // source has to lie in.
    Result<StoredAttachment> stored = store.store(source.c_str(), from.c_str(), false);
    ASSERT_TRUE(stored.ok()) << stored.failure().text;
    EXPECT_STREQ("NODES.ZIP", stored.value().original);
    EXPECT_STREQ(expected, stored.value().stored);
    EXPECT_EQ(13, stored.value().size);
    EXPECT_EQ(bytes, readWholeFile(dir.file(std::string("att/") + expected)));
  }
  // A name taken in another case is taken: the board's folder is a DOS one.
  dir.write("att/nodes.002", "theirs");
  // On a host that tells case apart, creating "NODES.002" would succeed beside "nodes.002", so an
  // exclusive create alone does not pass this; the number has to be skipped.
  Result<StoredAttachment> third = store.store(source.c_str(), from.c_str(), false);
  ASSERT_TRUE(third.ok());
  EXPECT_STREQ("NODES.003", third.value().stored);
  EXPECT_EQ("theirs", readWholeFile(dir.file("att/nodes.002")));
  // A dry run names the name a copy would take and writes nothing.
  Result<StoredAttachment> planned = store.store(source.c_str(), from.c_str(), true);
  ASSERT_TRUE(planned.ok());
  EXPECT_STREQ("NODES.004", planned.value().stored);
  EXPECT_EQ(13, planned.value().size);
  EXPECT_NE(0, ::access(dir.file("att/NODES.004").c_str(), F_OK));
  ASSERT_TRUE(store.remove("NODES.001").ok());
  EXPECT_NE(0, ::access(dir.file("att/NODES.001").c_str(), F_OK));
  // The number freed by remove() is used again: the search starts from .000 and fills the gap at
  // .001 before it would reach .004.
  Result<StoredAttachment> again = store.store(source.c_str(), from.c_str(), false);
  ASSERT_TRUE(again.ok());
  EXPECT_STREQ("NODES.001", again.value().stored);
}

// The run's own files are never attached, by whatever name they are
// reached (a link, a second name of the file), a dry run's plan included,
// and one made after the store was told of them counts too.
TEST(Attachment, StoreNeverAttachesTheRunsOwnFiles) {
  ScratchDir dir;
  std::string from = dir.file("LIST.TXT");
  ASSERT_EQ(0, ::mkdir(dir.file("att").c_str(), 0755));
  std::string base = dir.write("MSGS", "base");
  dir.write("nodes.zip", "list");
  // A hard link shares no part of its path with the base, so only comparing the files themselves
  // can find it out.
  ASSERT_EQ(0, ::link(base.c_str(), dir.file("second.zip").c_str()));
  ASSERT_EQ(0, ::symlink("MSGS", dir.file("linked.zip").c_str()));
  AttachmentStore store;
  ASSERT_TRUE(store.setFolder(dir.file("att").c_str()));
  // Neither MSGS.NDX nor RUN.LOG exists at this point. RUN.LOG is written only afterwards, so a
  // store that looked its own files up here once would miss it.
  store.leaveOut({base, dir.file("MSGS.NDX"), dir.file("RUN.LOG")});
  dir.write("RUN.LOG", "made later");
  const char* own = "the message base, an index, its commit record, the journal, the receipt file or the log";
  for (const char* name : {"MSGS", "second.zip", "linked.zip", "RUN.LOG"}) {
    for (bool dryRun : {false, true}) {
      std::string source = dir.file(name);
      Result<StoredAttachment> stored = store.store(source.c_str(), from.c_str(), dryRun);
      ASSERT_FALSE(stored.ok()) << name;
      EXPECT_EQ(kExitFile, stored.failure().code);
      EXPECT_EQ(from + ": ATTACH: " + source + ": " + own, stored.failure().text);
    }
  }
  EXPECT_EQ("", readWholeFile(dir.file("att/MSGS.000")));
  // An ordinary file in the same folder still goes through, which shows that the refusals above
  // come from the files and not from the setup.
  Result<StoredAttachment> other = store.store(dir.file("nodes.zip").c_str(), from.c_str(), false);
  ASSERT_TRUE(other.ok()) << other.failure().text;
  EXPECT_STREQ("NODES.000", other.value().stored);
}

TEST(Attachment, StoreRefusesWhatItCannotCopyAndLeavesNothing) {
  ScratchDir dir;
  // The text file that names the file to attach, beside it.
  std::string from = dir.file("LIST.TXT");
  ASSERT_EQ(0, ::mkdir(dir.file("att").c_str(), 0755));
  std::string fifo = dir.file("pipe.zip");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::string big = dir.write("big.arj", "");
  // Truncating upwards gives the file its size without writing 64 MiB; one byte over the limit
  // tests the exact bound.
  ASSERT_EQ(0, ::truncate(big.c_str(), kMaxAttachmentBytes + 1));
  std::string justFits = dir.write("fits.arj", "");
  ASSERT_EQ(0, ::truncate(justFits.c_str(), 4096));
  ASSERT_EQ(0, ::mkdir(dir.file("folder.zip").c_str(), 0755));
  std::string longName = dir.write("toolongname.zip", "x");
  AttachmentStore store;
  ASSERT_TRUE(store.setFolder(dir.file("att").c_str()));
  struct Case {
    std::string source;
    int code;
    const char* says;
  } cases[] = {
      {dir.file("missing.zip"), kExitFile, "No such file or directory"},
      {fifo, kExitFile, "not a regular file"},
      {dir.file("folder.zip"), kExitFile, "Is a directory"},
      {big, kExitFile, "larger than 67108864 bytes"},
      {longName, kExitFile, "not a DOS file name (8 characters, a dot and 3)"},
  };
  for (const Case& c : cases) {
    // The dry run must refuse with the same code and text as the copy, or its plan would promise
    // what the run cannot do.
    for (bool dryRun : {false, true}) {
      Result<StoredAttachment> stored = store.store(c.source.c_str(), from.c_str(), dryRun);
      ASSERT_FALSE(stored.ok()) << c.source;
      EXPECT_EQ(c.code, stored.failure().code) << c.source;
      EXPECT_EQ(from + ": ATTACH: " + c.source + ": " + c.says, stored.failure().text);
    }
  }
  EXPECT_EQ("", readWholeFile(dir.file("att/PIPE.000")));
  // A folder that is not there, or cannot be written: code 13, the stored
  // file's path named.
  AttachmentStore nowhere;
  // setFolder() accepts a folder that does not exist; the failure comes only when a copy is tried.
  ASSERT_TRUE(nowhere.setFolder(dir.file("no/such").c_str()));
  Result<StoredAttachment> lost = nowhere.store(justFits.c_str(), from.c_str(), false);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(kExitDosError, lost.failure().code);
  EXPECT_EQ(dir.file("no/such/FITS.000") + ": No such file or directory", lost.failure().text);
  // The superuser may write whatever the mode bits say, so the case proves nothing there and is
  // left out. The mode is put back before the first ASSERT, which would otherwise leave the folder
  // locked for the rest of the test.
  if (::geteuid() != 0) {
    ASSERT_EQ(0, ::chmod(dir.file("att").c_str(), 0555));
    Result<StoredAttachment> denied = store.store(justFits.c_str(), from.c_str(), false);
    ::chmod(dir.file("att").c_str(), 0755);
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(kExitDosError, denied.failure().code);
    EXPECT_EQ(dir.file("att/FITS.000") + ": Permission denied", denied.failure().text);
  }
  // Every name taken.
  for (int n = 0; n < kMaxStoredNames; ++n) {
    // Fills FITS.000 to FITS.999, so the search runs through all 1000 numbers and the failure
    // names the last one.
    char stored[kDosNameSize];
    storedNameOf("FITS.ARJ", n, stored);
    dir.write(std::string("att/") + stored, "");
  }
  Result<StoredAttachment> full = store.store(justFits.c_str(), from.c_str(), false);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(kExitDosError, full.failure().code);
  EXPECT_EQ(dir.file("att/FITS.999") + ": File exists", full.failure().text);
}

}  // namespace
}  // namespace velmora
