#include "msgbase/index_format.h"

#include <cstring>

#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/mbf.h"

namespace velmora {

namespace {

// .NDX: the entry is the block number as an MbfSingle, negative once the
// message is killed.
void encodeNdx(const std::uint8_t*, std::int32_t block, std::uint8_t* entry) { longToMbf(block, entry); }
std::int64_t ndxBlockOf(const std::uint8_t* entry) { return mbfToLong(entry); }
void encodeNdxBlock(std::int64_t block, std::uint8_t* field) {
  longToMbf(static_cast<std::int32_t>(block), field);
}

// .IDX: the record carries its header's byte offset (block - 1) * 128,
// negative once the message is killed, its number, names, status and date.
void encodeIdx(const std::uint8_t* header, std::int32_t block, std::uint8_t* entry) {
  encodeIdxRecord(idxRecordOfMessage(header, block), entry);
}
std::int64_t idxBlockOf(const std::uint8_t* entry) {
  std::int64_t offset = decodeIdxRecord(entry).offset;
  if (offset % kBlockSize != 0) return 0;
  if (offset < 0) return -(-offset / kBlockSize + 1);
  return offset > 0 ? offset / kBlockSize + 1 : 0;
}
void encodeIdxBlock(std::int64_t block, std::uint8_t* field) {
  IdxRecord r;
  std::int64_t offset = ((block < 0 ? -block : block) - 1) * kBlockSize;
  r.offset = static_cast<std::int32_t>(block < 0 ? -offset : offset);
  std::uint8_t record[idx_record::kSize];
  encodeIdxRecord(r, record);
  std::memcpy(field, record + idx_record::kOffset, idx_record::kNumber - idx_record::kOffset);
}
std::int64_t idxNumberOf(const std::uint8_t* entry) { return decodeIdxRecord(entry).number; }

}  // namespace

const IndexFormat kIndexFormats[kIndexKinds] = {
    {IndexKind::kNdx, kIndexSuffix, kIndexEntrySize, encodeNdx, ndxBlockOf, 0, kIndexEntrySize, encodeNdxBlock,
     nullptr},
    {IndexKind::kIdx, kIdxSuffix, idx_record::kSize, encodeIdx, idxBlockOf, idx_record::kOffset, idx_record::kNumber - idx_record::kOffset,
     encodeIdxBlock, idxNumberOf},
};

static_assert(kIndexEntrySize <= kLargestIndexEntry && idx_record::kSize <= kLargestIndexEntry);

}  // namespace velmora
