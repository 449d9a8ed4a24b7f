// The journal's reader and its key table: a journal file and, after the
// separator "\n--keys--\n", a key table beside it, opened for reading only
// and for appending, asked about a message, then about what it gained.
// Never a crash, never a line held beyond its bound, and a damaged line is
// counted, never taken for a message.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "msgbase/journal.h"
#include "msgbase/message_header.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = fuzz::splitInput(data, size, "\n--keys--\n", 2);
  std::string journal = fuzz::writeScratch("J", parts[0]);
  if (parts.size() > 1) {
    fuzz::writeScratch("J.keys", parts[1]);
  } else {
    fuzz::removeScratch("J.keys");
  }
  std::string base = fuzz::writeScratch("MSGS", "base");
  std::string input = fuzz::writeScratch("IN.TXT", "news\n");
  std::uint8_t header[message_header::kSize];
  buildMessageHeader(header, "ALL", "SYSOP", "TXT: IN.TXT", "01-15-24", "14:05", false, false);
  // The base's word: yes for every other line asked about.
  int asked = 0;
  StoredMessageCheck holds = [&asked](const JournalLineFacts& facts) {
    VELMORA_FUZZ_CHECK(facts.stored.empty() || facts.stored.size() == 2 * kDigestSize);
    return ++asked % 2 == 0;
  };
  for (bool readOnly : {true, false}) {
    Journal j;
    if (!j.open(journal.c_str(), readOnly).ok()) continue;
    MessageSource source{"text", input.c_str(), 1, false};
    std::string key;
    Result<Journal::Verdict> checked = j.check(base.c_str(), source, header, holds, &key);
    VELMORA_FUZZ_CHECK(checked.ok());
    VELMORA_FUZZ_CHECK(checked.value() == Journal::Verdict::kSkip ? key.empty() : key.size() == 2 * kDigestSize);
    VELMORA_FUZZ_CHECK(j.readGained().ok());
    MessageSource other{"capture", input.c_str(), 2, true};
    std::string otherKey;
    Result<Journal::Verdict> otherChecked = j.check(base.c_str(), other, header, holds, &otherKey);
    if (otherChecked.ok() && otherChecked.value() == Journal::Verdict::kPost) {
      j.covers(otherKey, holds, input.c_str());
    }
    VELMORA_FUZZ_CHECK(j.damagedLines() <= parts[0].size() / 2 + 1);
  }
  return 0;
}
