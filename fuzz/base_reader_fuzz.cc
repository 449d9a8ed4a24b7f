// The reading side of velmora-base: readMessageBase, checkMessageBase and
// the list and show forms, on any base file and index.
//
// Input: bytes 0-1 the index length (little-endian, at most the rest), then
// the index, then the base file. Byte 0 at 0xFF with byte 1 at 0xFF: no
// index file at all. The index bytes serve as both the .NDX and the .IDX.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "msgbase/inspect.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t indexLength = data[0] | (data[1] << 8);
  bool noIndex = indexLength == 0xFFFF;
  data += 2;
  size -= 2;
  if (noIndex || indexLength > size) indexLength = noIndex ? 0 : size;
  std::string path = fuzz::writeScratch("BASE", data + indexLength, size - indexLength);
  fuzz::removeScratch("BASE.VCR");
  if (noIndex) {
    fuzz::removeScratch("BASE.NDX");
    fuzz::removeScratch("BASE.IDX");
  } else {
    fuzz::writeScratch("BASE.NDX", data, indexLength);
    fuzz::writeScratch("BASE.IDX", data, indexLength);
  }

  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  if (!readMessageBase(path, &summary, &messages, &error)) {
    VELMORA_FUZZ_CHECK(!error.empty());
    VELMORA_FUZZ_CHECK(size - indexLength < 128);
    return 0;
  }
  VELMORA_FUZZ_CHECK(summary.fileLength == static_cast<std::int64_t>(size - indexLength));
  VELMORA_FUZZ_CHECK(summary.index.size() == indexLength / 4);
  VELMORA_FUZZ_CHECK(summary.idx.size() == indexLength / 64);
  std::int64_t blocks = 1;
  for (const MessageRecord& m : messages) {
    VELMORA_FUZZ_CHECK(m.block == blocks + 1);
    VELMORA_FUZZ_CHECK(m.blockCount >= 1);
    // A message cut short by the header of the same number that the index
    // reaches inside it ends at that header.
    std::int64_t walked = m.cutShortAt != 0 ? m.cutShortAt - m.block : m.blockCount;
    VELMORA_FUZZ_CHECK(walked >= 1 && walked <= m.blockCount);
    VELMORA_FUZZ_CHECK(m.storedText.size() == static_cast<std::size_t>(walked - 1) * 128);
    blocks += walked;
    std::string line = formatListLine(m);
    VELMORA_FUZZ_CHECK(!line.empty() && line.back() == '\n');
    // 79 characters and the new line wherever the number has its 6 digits.
    VELMORA_FUZZ_CHECK(line.size() <= 80 || m.number < 0 || m.number > 999999);
    std::string shown = formatMessage(m);
    VELMORA_FUZZ_CHECK(!shown.empty());
    std::string json = formatJsonLine(path, m, true);
    VELMORA_FUZZ_CHECK(json.front() == '{' && json.back() == '\n' && json.find('\n') == json.size() - 1);
  }
  VELMORA_FUZZ_CHECK(blocks * 128 <= summary.fileLength);
  std::vector<CheckFinding> findings = checkMessageBase(summary, messages);
  for (const CheckFinding& f : findings) VELMORA_FUZZ_CHECK(!f.text.empty());
  return 0;
}
