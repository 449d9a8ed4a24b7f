// BaseWriter::post on any base file and index: the writer reads a header
// another program wrote, which may be damaged.
//
// Input: byte 0 the switches (bit 0 fast insert, bit 1 receiver-only, bit 2
// echo); bytes 1-2 the text length (little-endian, cut to 8063 and to what
// the input holds); bytes 3-4 the index length; then the text, the index
// and the base file.
//
// Properties: a posting that fails has written nothing to either
// file; one that returns has appended exactly one message behind the old
// end, pointed its index entry at it and announced it in the header, and a
// base that checked clean before (or ended in a stopped posting that the new
// message replaced) checks clean after.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/exit.h"
#include "harness.h"
#include "msgbase/format.h"
#include "msgbase/inspect.h"
#include "msgbase/mbf.h"
#include "msgbase/writer.h"

using namespace velmora;

namespace {

struct Post {
  std::string path;
  bool fastInsert, receiverOnly, echo;
  std::uint16_t textLength;
  std::int32_t number = 0;
};

char text[kTextBufferSize];

Status post(void* context) {
  Post* p = static_cast<Post*>(context);
  // The lock notice never waits in a fuzz run.
  BaseWriter writer(WriterOptions{p->fastInsert, false, nullptr});
  VELMORA_TRY(writer.open(p->path.c_str()));
  Message message{"all", "sysop", "Fuzz", "01-15-24", "14:05", p->receiverOnly, p->echo,
                  {text, p->textLength}, {}};
  Result<std::int32_t> number = writer.post(message);
  VELMORA_TRY(number);
  p->number = number.value();
  return Status();
}

// No finding at all (`strict`), or no error.
bool consistent(const std::string& path, bool strict) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  if (!readMessageBase(path, &summary, &messages, &error)) return false;
  for (const CheckFinding& f : checkMessageBase(summary, messages)) {
    if (strict || !f.warning) return false;
  }
  return true;
}

std::string fileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  if (!f) return bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  Post p;
  p.fastInsert = data[0] & 1;
  p.receiverOnly = data[0] & 2;
  p.echo = data[0] & 4;
  std::size_t textLength = data[1] | (data[2] << 8);
  std::size_t indexLength = data[3] | (data[4] << 8);
  data += 5;
  size -= 5;
  if (textLength > static_cast<std::size_t>(kMaxTextLength)) textLength = kMaxTextLength;
  if (textLength > size) textLength = size;
  std::memset(text, 0, sizeof text);
  std::memcpy(text, data, textLength);
  p.textLength = static_cast<std::uint16_t>(textLength);
  data += textLength;
  size -= textLength;
  if (indexLength > size) indexLength = size;
  std::string index(reinterpret_cast<const char*>(data), indexLength);
  std::string base(reinterpret_cast<const char*>(data + indexLength), size - indexLength);
  p.path = fuzz::writeScratch("BASE", base);
  std::string indexPath = fuzz::writeScratch("BASE.NDX", index);
  // The commit record the writer made for the last input is no part of
  // this one.
  fuzz::removeScratch("BASE.VCR");
  bool cleanBefore = consistent(p.path, true);
  bool noErrorBefore = consistent(p.path, false);

  fuzz::Outcome outcome = fuzz::runInScratch(post, &p);
  std::string baseAfter = fileBytes(p.path);
  std::string indexAfter = fileBytes(indexPath);
  if (outcome.ended) {
    VELMORA_FUZZ_CHECK(outcome.code == kExitMessageBase);
    VELMORA_FUZZ_CHECK(baseAfter == base);
    VELMORA_FUZZ_CHECK(indexAfter == index);
    return 0;
  }
  // One message behind the old end (or in place of a posting stopped before
  // its header rewrite, which was numbered the same), the header rewritten.
  VELMORA_FUZZ_CHECK(base.size() % kBlockSize == 0 && base.size() >= 128);
  const std::uint8_t* header = reinterpret_cast<const std::uint8_t*>(baseAfter.data());
  const std::uint8_t* before = reinterpret_cast<const std::uint8_t*>(base.data());
  VELMORA_FUZZ_CHECK(mbfToLong(header + base_header::kHigh) == p.number);
  VELMORA_FUZZ_CHECK(p.number == mbfToLong(before + base_header::kHigh) + 1);
  // A high number of -1 gives message 0, which the writer accepts.
  VELMORA_FUZZ_CHECK(p.number >= 0 && p.number <= kMaxMessageNumber);
  VELMORA_FUZZ_CHECK(std::memcmp(header + 12, before + 12, 116) == 0);
  VELMORA_FUZZ_CHECK(std::memcmp(header + base_header::kLow, before + base_header::kLow, 4) == 0);
  std::int64_t slot = (static_cast<std::int64_t>(p.number) - mbfToLong(before + base_header::kLow)) * 4;
  VELMORA_FUZZ_CHECK(slot >= 0 && indexAfter.size() >= static_cast<std::size_t>(slot) + 4);
  std::int64_t block = mbfToLong(reinterpret_cast<const std::uint8_t*>(indexAfter.data()) + slot);
  std::size_t appendAt = static_cast<std::size_t>(block - 1) * kBlockSize;
  VELMORA_FUZZ_CHECK(block >= 2 && appendAt <= base.size());
  // In place of a stopped posting of the same number, or of a tail that a
  // power failure left as zeros.
  if (appendAt < base.size()) {
    bool zeros = true;
    for (std::size_t i = 0; i < kBlockSize; ++i) zeros = zeros && before[appendAt + i] == 0;
    VELMORA_FUZZ_CHECK(zeros || mbfToLong(before + appendAt + message_header::kNumber) == p.number);
  }
  int blockCount = static_cast<int>(textLength / kBlockSize) + 2;
  VELMORA_FUZZ_CHECK(baseAfter.size() == appendAt + static_cast<std::size_t>(blockCount) * kBlockSize);
  VELMORA_FUZZ_CHECK(baseAfter.compare(128, appendAt - 128, base, 128, appendAt - 128) == 0);
  const std::uint8_t* message = header + appendAt;
  VELMORA_FUZZ_CHECK(mbfToLong(message + message_header::kNumber) == p.number);
  VELMORA_FUZZ_CHECK(message[message_header::kBlockCount] == blockCount);
  VELMORA_FUZZ_CHECK(std::memcmp(message + 128, text, textLength) == 0);
  // The index holds the old entries apart from the new message's.
  VELMORA_FUZZ_CHECK(indexAfter.size() >= index.size());
  VELMORA_FUZZ_CHECK(indexAfter.compare(0, static_cast<std::size_t>(slot) < index.size() ? slot : index.size(),
                                        index, 0, static_cast<std::size_t>(slot) < index.size() ? slot : index.size()) == 0);
  // A clean base stays clean; so does one whose stopped posting was replaced.
  if (cleanBefore || (noErrorBefore && appendAt < base.size())) VELMORA_FUZZ_CHECK(consistent(p.path, false));
  return 0;
}
