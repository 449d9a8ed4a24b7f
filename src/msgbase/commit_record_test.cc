#include "msgbase/commit_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/index_files.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::readWholeFile;
using testing::writeWholeFile;

RecordedCommit sample() {
  RecordedCommit c;
  c.highBefore = 41;
  c.baseLength = 128 * 90;
  c.ndxLength = 16384;
  c.idxLength = 41 * 64;
  c.ndxSavedAt = 40 * 4;
  c.ndxSaved = std::string(8, '\0');
  c.idxSavedAt = 41 * 64;
  c.idxSaved = "";
  return c;
}

TEST(CommitRecord, ReadsBackWhatItWrote) {
  RecordedCommit c = sample();
  c.idxSaved = std::string(64, 'r');
  std::vector<std::uint8_t> bytes = encodeCommitRecord(c);
  ASSERT_EQ(static_cast<std::size_t>(commit_record::kSize) + 8 + 64, bytes.size());
  EXPECT_EQ(0, std::string(bytes.begin(), bytes.begin() + 8).compare("VELMCREC"));
  EXPECT_EQ(commit_record::kInProgress, bytes[commit_record::kState]);
  EXPECT_EQ(41, bytes[commit_record::kHighBefore]);
  RecordedCommit back;
  ASSERT_EQ(RecordState::kInProgress, decodeCommitRecord(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(c.highBefore, back.highBefore);
  EXPECT_EQ(c.baseLength, back.baseLength);
  EXPECT_EQ(c.ndxLength, back.ndxLength);
  EXPECT_EQ(c.idxLength, back.idxLength);
  EXPECT_EQ(c.ndxSavedAt, back.ndxSavedAt);
  EXPECT_EQ(c.ndxSaved, back.ndxSaved);
  EXPECT_EQ(c.idxSavedAt, back.idxSavedAt);
  EXPECT_EQ(c.idxSaved, back.idxSaved);
  // Bytes behind the record (an older, longer one) mean nothing.
  bytes.resize(bytes.size() + 100, 'x');
  EXPECT_EQ(RecordState::kInProgress, decodeCommitRecord(bytes.data(), bytes.size(), &back));
}

// What is no record in progress: nothing, a clean one; and what is damage:
// a torn write (any byte of it other than the state changed, or cut short),
// another file.
TEST(CommitRecord, TellsATornOrForeignRecordFromAWholeOne) {
  const std::vector<std::uint8_t> whole = encodeCommitRecord(sample());
  const struct {
    const char* what;
    std::size_t at;  // byte changed (or the length cut to, with cut)
    bool cut;
    RecordState state;
  } cases[] = {
      {"whole", 0, false, RecordState::kInProgress},
      {"empty", 0, true, RecordState::kNone},
      {"cut inside the fixed part", 40, true, RecordState::kDamaged},
      {"cut inside the saved bytes", commit_record::kSize + 4, true, RecordState::kDamaged},
      {"magic", 3, false, RecordState::kDamaged},
      {"state marked clean", commit_record::kState, false, RecordState::kNone},
      {"high", commit_record::kHighBefore, false, RecordState::kDamaged},
      {"base length", commit_record::kBaseLength + 2, false, RecordState::kDamaged},
      {"saved length", commit_record::kNdxSavedLength, false, RecordState::kDamaged},
      {"checksum", commit_record::kChecksum + 1, false, RecordState::kDamaged},
      {"a saved byte", commit_record::kSize + 7, false, RecordState::kDamaged},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = whole;
    if (c.cut) {
      bytes.resize(c.at);
    } else if (c.at != 0 || c.state != RecordState::kInProgress) {
      bytes[c.at] = c.at == commit_record::kState ? commit_record::kClean : static_cast<std::uint8_t>(bytes[c.at] ^ 0x10);
    }
    RecordedCommit back;
    EXPECT_EQ(c.state, decodeCommitRecord(bytes.data(), bytes.size(), &back)) << c.what;
  }
}

// The record file: made at the first write, marked clean with one byte, a
// commit in progress found again by another writer.
TEST(CommitRecord, TheFileBesideTheBase) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", std::string(128, ' '));
  RecordedCommit found;
  EXPECT_EQ(RecordState::kNone, readCommitRecord(base.c_str(), &found));
  {
    CommitRecord record;
    Result<bool> none = record.findInProgress(base.c_str(), &found);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    ASSERT_TRUE(record.write(base.c_str(), sample(), true).ok());
  }
  EXPECT_EQ(RecordState::kInProgress, readCommitRecord(base.c_str(), &found));
  EXPECT_EQ(41, found.highBefore);
  CommitRecord other;
  Result<bool> stopped = other.findInProgress(base.c_str(), &found);
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped.value());
  std::size_t length = readWholeFile(base + kCommitRecordSuffix).size();
  other.markClean();
  EXPECT_EQ(RecordState::kNone, readCommitRecord(base.c_str(), &found));
  EXPECT_EQ(length, readWholeFile(base + kCommitRecordSuffix).size());
  // A record that is a folder cannot be written: 13, and nothing else made.
  ScratchDir second;
  std::string base2 = second.write("MSGS", std::string(128, ' '));
  ASSERT_EQ(0, ::mkdir((base2 + kCommitRecordSuffix).c_str(), 0700));
  CommitRecord blocked;
  Status refused = blocked.write(base2.c_str(), sample(), true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(13, refused.failure().code);
  EXPECT_EQ(base2 + ".VCR: Is a directory", refused.failure().text);
  // A folder the poster may not write to: the record's path and the reason.
  if (::geteuid() != 0) {
    ScratchDir third;
    std::string base3 = third.write("MSGS", std::string(128, ' '));
    ASSERT_EQ(0, ::chmod(third.path().c_str(), 0555));
    CommitRecord denied;
    Status none = denied.write(base3.c_str(), sample(), true);
    ::chmod(third.path().c_str(), 0755);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(base3 + ".VCR: Permission denied", none.failure().text);
  }
}

// The index bytes a commit saves, and their restoring: slots written and
// stale slots to be zeroed behind them, as far as the file reaches.
TEST(CommitRecord, SavesAndRestoresTheIndexSlots) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", std::string(128 * 20, ' '));
  // .NDX: slots of 1..3 taken, 4 and 5 stale entries naming blocks 10 and 12, then zeros.
  std::string ndx(4 * 8, '\0');
  const std::uint8_t block2[] = {0x00, 0x00, 0x00, 0x82}, block10[] = {0x00, 0x00, 0x20, 0x84},
                     block12[] = {0x00, 0x00, 0x40, 0x84};
  for (int i = 0; i < 3; ++i) ndx.replace(static_cast<std::size_t>(i) * 4, 4, reinterpret_cast<const char*>(block2), 4);
  ndx.replace(16, 4, reinterpret_cast<const char*>(block10), 4);
  ndx.replace(20, 4, reinterpret_cast<const char*>(block12), 4);
  writeWholeFile(base + ".NDX", ndx);
  IndexFiles indexes;
  ASSERT_TRUE(indexes.open(base.c_str()).ok());
  RecordedCommit c;
  // Message 4 (one slot) from block 10 on: slot 4 and the stale slot 5.
  ASSERT_TRUE(indexes.save(1, 4, 1, 10, &c));
  EXPECT_EQ(32, c.ndxLength);
  EXPECT_EQ(-1, c.idxLength);
  EXPECT_EQ(12, c.ndxSavedAt);
  EXPECT_EQ(ndx.substr(12, 12), c.ndxSaved);
  // Without stale slots, only the slot written.
  RecordedCommit plain;
  ASSERT_TRUE(indexes.save(1, 4, 1, 0, &plain));
  EXPECT_EQ(ndx.substr(12, 4), plain.ndxSaved);
  // Beyond the file's end nothing is saved: the cut to the length restores it.
  RecordedCommit beyond;
  ASSERT_TRUE(indexes.save(1, 9, 3, 0, &beyond));
  EXPECT_EQ("", beyond.ndxSaved);

  FileHandle baseFile = openReadWrite(base.c_str());
  ASSERT_NE(kNoFile, baseFile);
  std::string changed = ndx;
  changed.replace(12, 12, std::string(12, '\x7f'));
  changed += std::string(64, '\x01');
  FileHandle ndxFile = openReadWrite((base + ".NDX").c_str());
  ASSERT_EQ(static_cast<long>(changed.size()), writeAt(ndxFile, 0, changed.data(), changed.size()));
  closeFile(ndxFile);
  ASSERT_EQ(128, writeAt(baseFile, 128 * 20, std::string(128, 'm').data(), 128));
  c.baseLength = 128 * 20;
  ASSERT_TRUE(rollBackCommit(baseFile, indexes, c, true));
  closeFile(baseFile);
  EXPECT_EQ(ndx, readWholeFile(base + ".NDX"));
  EXPECT_EQ(128u * 20, readWholeFile(base).size());
}

// The attachments a commit stored: kept behind the saved bytes with a
// checksum of their own that follows the record's, read back, taken for
// damage when torn, and removed by the rollback (a name already gone
// changes nothing).
TEST(CommitRecord, KeepsTheStoredAttachmentsAndTheRollbackRemovesThem) {
  RecordedCommit c = sample();
  c.attachFolder = "/srv/pcb/att";
  c.attachments = {"NODES.000", "ABCDEFGH.999"};
  std::vector<std::uint8_t> bytes = encodeCommitRecord(c);
  const std::size_t part = commit_record::kSize + 8;
  ASSERT_EQ(part + 8 + 12 + 2 * 13, bytes.size());
  EXPECT_EQ(8 + 12 + 2 * 13, bytes[commit_record::kAttachedLength]);
  RecordedCommit back;
  ASSERT_EQ(RecordState::kInProgress, decodeCommitRecord(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(c.attachFolder, back.attachFolder);
  EXPECT_EQ(c.attachments, back.attachments);
  // Without attachments the record is the one a writer before them wrote.
  std::vector<std::uint8_t> plain = encodeCommitRecord(sample());
  EXPECT_EQ(0, plain[commit_record::kAttachedLength]);
  ASSERT_EQ(RecordState::kInProgress, decodeCommitRecord(plain.data(), plain.size(), &back));
  EXPECT_TRUE(back.attachments.empty());
  for (std::size_t at : {part + 1, part + 5, part + 9, bytes.size() - 3, std::size_t{commit_record::kAttachedLength}}) {
    std::vector<std::uint8_t> torn = bytes;
    torn[at] ^= 0x04;
    EXPECT_EQ(RecordState::kDamaged, decodeCommitRecord(torn.data(), torn.size(), &back)) << at;
  }
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(RecordState::kDamaged, decodeCommitRecord(cut.data(), cut.size(), &back));
  // A name no writer makes, its checksums whole: never a file to remove.
  RecordedCommit foreign = c;
  foreign.attachments = {"../../X.000"};
  std::vector<std::uint8_t> named = encodeCommitRecord(foreign);
  EXPECT_EQ(RecordState::kDamaged, decodeCommitRecord(named.data(), named.size(), &back));

  ScratchDir dir;
  std::string base = dir.write("MSGS", std::string(128 * 4, ' '));
  writeWholeFile(base + ".NDX", std::string(16, '\0'));
  ASSERT_EQ(0, ::mkdir(dir.file("att").c_str(), 0755));
  dir.write("att/NODES.000", "ours");
  dir.write("att/NODES.001", "the board's");
  IndexFiles indexes;
  ASSERT_TRUE(indexes.open(base.c_str()).ok());
  RecordedCommit stopped;
  ASSERT_TRUE(indexes.save(1, 4, 1, 0, &stopped));
  stopped.baseLength = 128 * 3;
  stopped.attachFolder = dir.file("att");
  stopped.attachments = {"NODES.000", "GONE.000"};
  FileHandle baseFile = openReadWrite(base.c_str());
  ASSERT_TRUE(rollBackCommit(baseFile, indexes, stopped, true));
  closeFile(baseFile);
  EXPECT_EQ(128u * 3, readWholeFile(base).size());
  EXPECT_NE(0, ::access(dir.file("att/NODES.000").c_str(), F_OK));
  EXPECT_EQ("the board's", readWholeFile(dir.file("att/NODES.001")));
}

}  // namespace
}  // namespace velmora
