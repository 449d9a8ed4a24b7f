#include "msgbase/index_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mbf_bytes.h"
#include "msgbase/idx_record.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::mbf;
using testing::readWholeFile;
using testing::writeWholeFile;

// The header of message `number`, as the writer builds it before the append.
std::string headerOf(std::int32_t number, const char* receiver = "ALL", const char* date = "01-02-03") {
  std::uint8_t h[message_header::kSize];
  buildMessageHeader(h, receiver, "SYSOP", "Subject", date, "04:05", number % 2 == 0, false);
  longToMbf(number, h + message_header::kNumber);
  h[message_header::kBlockCount] = 2;
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// The .IDX record the entry of `header` at `block` gets.
std::string recordOf(const std::string& header, std::int32_t block) {
  std::uint8_t out[idx_record::kSize];
  encodeIdxRecord(idxRecordOfMessage(reinterpret_cast<const std::uint8_t*>(header.data()), block), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// An .IDX record of only an offset and a number, the rest zero.
std::string record(std::int32_t offset, std::int32_t number) {
  IdxRecord r;
  r.offset = offset;
  r.number = number;
  std::uint8_t out[idx_record::kSize];
  encodeIdxRecord(r, out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

IndexEntry entryOf(const std::string& header, std::int32_t block) {
  return {block, reinterpret_cast<const std::uint8_t*>(header.data())};
}

TEST(IndexFiles, OpensEachIndexThatExists) {
  const struct {
    const char* ndx;  // file names made beside the base "B"; "" none
    const char* idx;
    int code;
    bool hasNdx, hasIdx;
  } cases[] = {
      {"B.NDX", "", 0, true, false},
      {"", "B.IDX", 0, false, true},
      {"B.NDX", "B.IDX", 0, true, true},
      // Found as the base is found: a DOS program's lower-case names.
      {"B.ndx", "B.idx", 0, true, true},
      {"", "", 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ndx) + " " + c.idx);
    ScratchDir dir;
    std::string base = dir.write("B", std::string(128, ' '));
    if (*c.ndx) dir.write(c.ndx, "");
    if (*c.idx) dir.write(c.idx, "");
    IndexFiles indexes;
    Status opened = indexes.open(base.c_str());
    EXPECT_EQ(c.code, opened.ok() ? 0 : opened.failure().code);
    if (!opened.ok()) {
      EXPECT_EQ(base, opened.failure().text);
    }
    EXPECT_EQ(c.hasNdx, indexes.hasNdx());
    EXPECT_EQ(c.hasIdx, indexes.hasIdx());
    // The missing one is never made.
    EXPECT_EQ(*c.ndx != '\0', pathExists((base + ".NDX").c_str()));
    EXPECT_EQ(*c.idx != '\0', pathExists((base + ".IDX").c_str()));
  }
  // One that exists and cannot be opened fails the open, and nothing stays
  // open.
  ScratchDir dir;
  std::string base = dir.write("B", "");
  dir.write("B.NDX", "");
  ASSERT_EQ(0, ::mkdir((base + ".IDX").c_str(), 0755));
  IndexFiles indexes;
  Status opened = indexes.open(base.c_str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(4, opened.failure().code);
  EXPECT_FALSE(indexes.hasNdx());
  EXPECT_FALSE(indexes.hasIdx());
}

// The entry of message n goes to (n - low) * 4 of the .NDX and
// (n - low) * 64 of the .IDX, and nothing else of either file changes;
// the index that is missing stays missing.
TEST(IndexFiles, WritesTheEntryIntoEachIndex) {
  for (int which = 0; which < 3; ++which) {
    bool ndx = which != 1, idx = which != 0;
    SCOPED_TRACE(which);
    ScratchDir dir;
    std::string base = dir.write("B", "");
    const std::string ndxBefore(12, '\x11'), idxBefore(3 * 64, '\x22');
    if (ndx) dir.write("B.NDX", ndxBefore);
    if (idx) dir.write("B.IDX", idxBefore);
    IndexFiles indexes;
    ASSERT_TRUE(indexes.open(base.c_str()).ok());
    std::string header = headerOf(7, "SYSOP", "04-05-24");
    IndexEntry entry = entryOf(header, 9);
    ASSERT_TRUE(indexes.writeEntries(6, 7, {&entry, 1}).ok());
    ASSERT_TRUE(indexes.flush());
    if (ndx) {
      EXPECT_EQ(ndxBefore.substr(0, 4) + mbf(9) + ndxBefore.substr(8), readWholeFile(base + ".NDX"));
    }
    if (idx) {
      std::string record = recordOf(header, 9);
      EXPECT_EQ(idxBefore.substr(0, 64) + record + idxBefore.substr(128), readWholeFile(base + ".IDX"));
      IdxRecord r = decodeIdxRecord(reinterpret_cast<const std::uint8_t*>(record.data()));
      EXPECT_EQ(8 * 128, r.offset);
      EXPECT_EQ(7, r.number);
      EXPECT_EQ(45386, r.date);
    }
    EXPECT_EQ(ndx, pathExists((base + ".NDX").c_str()));
    EXPECT_EQ(idx, pathExists((base + ".IDX").c_str()));
  }
}

// A run of consecutive messages, longer than one write's buffer, leaves
// both indexes as the same messages posted one by one do.
TEST(IndexFiles, ABatchWritesWhatSinglePostingsWrite) {
  const int count = 150;
  std::vector<std::string> headers;
  for (int i = 0; i < count; ++i) headers.push_back(headerOf(3 + i, i % 3 ? "ALL" : "SYSOP"));
  std::vector<IndexEntry> entries;
  for (int i = 0; i < count; ++i) entries.push_back(entryOf(headers[i], 2 + 2 * i));

  ScratchDir one, batch;
  for (const ScratchDir* dir : {&one, &batch}) {
    dir->write("B", "");
    dir->write("B.NDX", std::string(16, '\0'));
    dir->write("B.IDX", "");
  }
  IndexFiles single, together;
  ASSERT_TRUE(single.open(one.file("B").c_str()).ok());
  ASSERT_TRUE(together.open(batch.file("B").c_str()).ok());
  for (int i = 0; i < count; ++i) ASSERT_TRUE(single.writeEntries(1, 3 + i, {&entries[i], 1}).ok());
  ASSERT_TRUE(together.writeEntries(1, 3, entries).ok());

  std::string ndx = readWholeFile(batch.file("B.NDX")), idx = readWholeFile(batch.file("B.IDX"));
  EXPECT_EQ(readWholeFile(one.file("B.NDX")), ndx);
  EXPECT_EQ(readWholeFile(one.file("B.IDX")), idx);
  ASSERT_EQ(static_cast<std::size_t>((2 + count) * 4), ndx.size());
  ASSERT_EQ(static_cast<std::size_t>((2 + count) * 64), idx.size());
  // Slot 0 and 1 (messages 1 and 2) were never written: the .IDX gap reads
  // as empty records.
  EXPECT_EQ(std::string(128, '\0'), idx.substr(0, 128));
  for (int i = 0; i < count; ++i) {
    std::size_t slot = static_cast<std::size_t>(2 + i);
    EXPECT_EQ(mbf(2 + 2 * i), ndx.substr(slot * 4, 4)) << i;
    EXPECT_EQ(recordOf(headers[i], 2 + 2 * i), idx.substr(slot * 64, 64)) << i;
    EXPECT_EQ(2 + 2 * i, together.blockOf(3 + i, 1)) << i;
  }
}

// The writer's checks follow the .IDX where the base has one: a 15.x board
// may have stopped keeping the .NDX up to date.
TEST(IndexFiles, BlockOfReadsTheIdxFirst) {
  const struct {
    const char* name;
    bool ndx, idx;
    std::int32_t offset;  // message 2's .IDX offset
    std::int64_t n;
    std::int64_t block;   // 0 for none
  } cases[] = {
      {"both: the .IDX's", true, true, 5 * 128, 2, 6},
      {".NDX only", true, false, 0, 2, 10},
      {".IDX only", false, true, 5 * 128, 2, 6},
      {"zero offset", true, true, 0, 2, 0},
      {"killed", true, true, -5 * 128, 2, 0},
      {"off a block boundary", true, true, 5 * 128 + 1, 2, 0},
      {"beyond the index", true, true, 5 * 128, 4, 0},
      {"below low", true, true, 5 * 128, 0, 0},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string base = dir.write("B", "");
    if (c.ndx) dir.write("B.NDX", mbf(2) + mbf(10) + std::string(4, '\0'));
    if (c.idx) dir.write("B.IDX", record(128, 1) + record(c.offset, 2));
    IndexFiles indexes;
    ASSERT_TRUE(indexes.open(base.c_str()).ok());
    std::int64_t block = indexes.blockOf(c.n, 1);
    EXPECT_EQ(c.block, block > 0 ? block : 0) << c.name;
  }
}

// The slots a commit holds answer blockOf and idxNumberAt exactly as the
// read of each slot does: on all three layouts, for every slot in, before
// and behind the held range, killed, zero and torn entries included; a
// write to the index lets them go.
TEST(IndexFiles, HeldSlotsAnswerAsTheReadOfEachSlot) {
  // Slots of messages 3 (low) to 8: active, killed, zero, active, a torn
  // last entry.
  const std::string ndx = mbf(2) + mbf(-4) + mbf(0) + mbf(9) + mbf(12) + std::string(2, '\x01');
  const std::string idx = record(128, 3) + record(-3 * 128, 4) + std::string(64, '\0') + record(8 * 128, 6) +
                          record(11 * 128, 7) + record(5 * 128, 8).substr(0, 40);
  const struct {
    bool ndx, idx;
  } layouts[] = {{true, false}, {false, true}, {true, true}};
  const struct {
    std::int64_t first;
    std::size_t count;
  } holds[] = {{3, 6}, {4, 2}, {5, 10}, {9, 3}, {2, 4}, {3, 0}};
  for (const auto& layout : layouts) {
    ScratchDir dir;
    std::string base = dir.write("B", "");
    if (layout.ndx) dir.write("B.NDX", ndx);
    if (layout.idx) dir.write("B.IDX", idx);
    IndexFiles indexes;
    ASSERT_TRUE(indexes.open(base.c_str()).ok());
    std::vector<std::int64_t> each;
    for (std::int64_t n = 1; n <= 12; ++n) {
      each.push_back(indexes.blockOf(n, 3));
      each.push_back(indexes.blockOf(n, 3, true));
      each.push_back(indexes.idxNumberAt(n, 3));
    }
    for (const auto& hold : holds) {
      SCOPED_TRACE(std::to_string(layout.ndx) + std::to_string(layout.idx) + " hold " +
                   std::to_string(hold.first) + "+" + std::to_string(hold.count));
      indexes.holdSlots(3, hold.first, hold.count);
      std::vector<std::int64_t> held;
      for (std::int64_t n = 1; n <= 12; ++n) {
        held.push_back(indexes.blockOf(n, 3));
        held.push_back(indexes.blockOf(n, 3, true));
        held.push_back(indexes.idxNumberAt(n, 3));
      }
      EXPECT_EQ(each, held);
      indexes.dropSlots();
    }
    // Held, then written: the slot tells what the write left.
    indexes.holdSlots(3, 3, 6);
    std::string header = headerOf(5);
    IndexEntry entry = entryOf(header, 20);
    ASSERT_TRUE(indexes.writeEntries(3, 5, {&entry, 1}).ok());
    EXPECT_EQ(20, indexes.blockOf(5, 3));
    EXPECT_EQ(layout.idx ? 5 : -1, indexes.idxNumberAt(5, 3));
  }
}

// A posting that fails after its entries takes them back: each index the
// write made longer returns to its length and bytes before.
TEST(IndexFiles, CutBackTakesBackWhatTheLastWriteAdded) {
  ScratchDir dir;
  std::string base = dir.write("B", "");
  const std::string ndxBefore = mbf(2) + mbf(4), idxBefore(2 * 64, '\x33');
  dir.write("B.NDX", ndxBefore);
  dir.write("B.IDX", idxBefore);
  IndexFiles indexes;
  ASSERT_TRUE(indexes.open(base.c_str()).ok());
  std::string header = headerOf(5);
  IndexEntry entry = entryOf(header, 6);
  ASSERT_TRUE(indexes.writeEntries(1, 5, {&entry, 1}).ok());
  EXPECT_EQ(20u, readWholeFile(base + ".NDX").size());
  EXPECT_EQ(5u * 64, readWholeFile(base + ".IDX").size());
  indexes.cutBack();
  EXPECT_EQ(ndxBefore, readWholeFile(base + ".NDX"));
  EXPECT_EQ(idxBefore, readWholeFile(base + ".IDX"));
  // A second cut back, with nothing written since, changes nothing.
  indexes.cutBack();
  EXPECT_EQ(ndxBefore, readWholeFile(base + ".NDX"));
  // An entry written inside the file leaves its length as it was.
  ASSERT_TRUE(indexes.writeEntries(1, 2, {&entry, 1}).ok());
  indexes.cutBack();
  EXPECT_EQ(mbf(2) + mbf(6), readWholeFile(base + ".NDX"));
  EXPECT_EQ(128u, readWholeFile(base + ".IDX").size());
}

}  // namespace
}  // namespace velmora
