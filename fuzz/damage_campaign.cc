/*
 * Builds a small message base from the case bytes, flips bits in it, posts to it again and judges
 * what the second posting left behind. Two snapshots carry the judgement: the files as first
 * posted, which untouched messages must still match, and the files as damaged, which show whether
 * the writer changed anything. Both postings go through the same helper, each with its own writer
 * and a single flush. The files are read back whole after each posting, so the comparisons work on
 * bytes on disk.
 */
#include "damage_campaign.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/exit.h"
#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "msgbase/writer.h"

namespace velmora::fuzz {

namespace {

constexpr int kMaxChanges = 4;
constexpr int kChangeSize = 3;
constexpr std::size_t kBaseHeaderBytesChanged = 16;

// A file that cannot be opened gives the same empty string as an empty one; the size checks in
// runDamageCase then count it as lost content.
std::string fileBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

bool putFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write, and
  // an error while flushing the buffer counts as a failure.
  return std::fclose(f) == 0 && ok;
}

// The text of message k of the base: one to three blocks long, so that
// messages of several blocks lie between the others.
std::string textOf(int k) {
  // The filler length varies with k: message 1 gets 97 letters and is 127 bytes long, message 3
  // gets 291 and is 321 bytes, message 4 wraps to 88 and is 118 bytes.
  std::string text = "message " + std::to_string(k) + " of the damaged base";
  text.append(static_cast<std::size_t>((k * 97) % 300), static_cast<char>('a' + k % 26));
  text += '\xE3';
  return text;
}

// The base and its indexes, by their place in a DiskFiles.
struct DiskFiles {
  std::string base, ndx, idx;
};

DiskFiles readFiles(const std::string& path, bool ndx, bool idx) {
  return {fileBytes(path), ndx ? fileBytes(path + kIndexSuffix) : "", idx ? fileBytes(path + kIdxSuffix) : ""};
}

// Posts `texts` through one writer in one commit; the failure of any step.
Status postAll(const std::string& path, bool fastInsert, const std::vector<std::string>& texts) {
  BaseWriter writer(WriterOptions{fastInsert, false, nullptr});
  VELMORA_TRY(writer.open(path.c_str()));
  for (const std::string& text : texts) {
    // The body points into `texts`, which outlives both the queueing and the flush; its length
    // must fit 16 bits.
    Message message{"all", "sysop", "Damage", "01-15-24", "14:05", false, false,
                    {text.data(), static_cast<std::uint16_t>(text.size())}, {}};
    VELMORA_TRY(writer.queue(message));
  }
  return writer.flush();
}

const char* layoutName(int layout) {
  return layout == 0 ? ".NDX alone" : layout == 1 ? ".IDX alone" : "both indexes";
}

}  // namespace

DamageVerdict runDamageCase(const std::uint8_t* data, std::size_t size, const std::string& folder) {
  DamageVerdict verdict;
  // Too short to describe a case: the default verdict is sound, so the fuzz target accepts such
  // input.
  if (size < 2) return verdict;
  int layout = data[0] & 3;
  if (layout == 3) layout = 2;
  bool withNdx = layout != 1, withIdx = layout != 0;
  bool fastInsert = (data[0] & 4) != 0;
  // The two bits give 0 to 3 and the remainder folds 3 onto 0, so the values 0, 1, 2, 3 post 1, 2,
  // 3 and 1 messages.
  int newMessages = 1 + ((data[0] >> 3) & 3) % 3;
  bool roomyNdx = (data[0] & 0x20) != 0;
  int count = 4 + data[1] % 9;

  // The base as velmora-base create makes it, and its messages, posted.
  std::string path = folder + "/DAMAGED";
  std::string header(base_header::kSize, ' ');
  std::uint8_t number[kMbfSize];
  longToMbf(0, number);
  header.replace(base_header::kHigh, kMbfSize, reinterpret_cast<char*>(number), kMbfSize);
  header.replace(base_header::kActive, kMbfSize, reinterpret_cast<char*>(number), kMbfSize);
  // With the low number at 1, message k belongs in index slot k - 1, which the damage offsets and
  // the final checks rely on.
  longToMbf(1, number);
  header.replace(base_header::kLow, kMbfSize, reinterpret_cast<char*>(number), kMbfSize);
  // The length is given because the literal starts with zero bytes; without it the string would be
  // empty and replace would shorten the header by four bytes.
  header.replace(12, 4, std::string("\0\0\x80\xA0", 4));
  ::unlink((path + kIndexSuffix).c_str());
  ::unlink((path + kIdxSuffix).c_str());
  // Both indexes were unlinked first because the folder is reused: one left by a case with another
  // layout would otherwise lie beside this base.
  bool made = putFile(path, header);
  if (withNdx) made = made && putFile(path + kIndexSuffix, std::string(roomyNdx ? 4096 * kIndexEntrySize : 0, '\0'));
  if (withIdx) made = made && putFile(path + kIdxSuffix, "");
  std::vector<std::string> texts;
  std::vector<std::size_t> starts, ends;
  // Messages begin after the base header's block. Each one's half-open range from start to end is
  // worked out here from its text size, not read back from the writer.
  std::size_t at = kBlockSize;
  for (int k = 1; k <= count; ++k) {
    texts.push_back(textOf(k));
    starts.push_back(at);
    at += static_cast<std::size_t>(blockCountFor(static_cast<int>(texts.back().size()))) * kBlockSize;
    ends.push_back(at);
  }
  if (!made || !postAll(path, true, texts).ok()) {
    verdict.sound = false;
    verdict.description = "the base could not be made";
    return verdict;
  }
  const DiskFiles posted = readFiles(path, withNdx, withIdx);

  // The damage, and the messages it touches.
  DiskFiles damaged = posted;
  // Stays set even if a later change flips the same bits back, so such a message is still left out
  // of the checks.
  std::vector<bool> touched(static_cast<std::size_t>(count), false);
  std::string changes;
  const std::uint8_t* change = data + 2;
  // Only whole changes are used: with 10 input bytes, two are read from bytes 2 to 7 and the last
  // two bytes are ignored.
  for (int i = 0; i < kMaxChanges && static_cast<std::size_t>(change + kChangeSize - data) <= size;
       ++i, change += kChangeSize) {
    int place = change[0] & 3;
    // The low two bits pick the place and the upper six the message: 22 gives place 2 and 22 >> 2
    // = 5, which among 4 messages is index 1, message 2.
    std::size_t which = static_cast<std::size_t>(change[0] >> 2) % static_cast<std::size_t>(count);
    std::uint8_t bits = change[2] != 0 ? change[2] : 0x80;
    // Must happen before the switch: the string of an index the layout lacks is empty, and an
    // offset into it would be out of range.
    if ((place == 2 && !withNdx) || (place == 3 && !withIdx)) place = 1;
    std::string* file = &damaged.base;
    std::size_t offset = 0;
    const char* name = "";
    switch (place) {
      // No message is marked as touched here, so damage to the base header excuses no loss of a
      // message.
      case 0:
        offset = change[1] % kBaseHeaderBytesChanged;
        name = "base header";
        break;
      case 1:
        offset = starts[which] + change[1] % message_header::kSize;
        name = "message header";
        touched[which] = true;
        break;
      case 2:
        file = &damaged.ndx;
        offset = which * kIndexEntrySize + change[1] % kIndexEntrySize;
        name = ".NDX entry";
        touched[which] = true;
        break;
      default:
        file = &damaged.idx;
        offset = which * idx_record::kSize + change[1] % idx_record::kSize;
        name = ".IDX record";
        touched[which] = true;
        break;
    }
    (*file)[offset] = static_cast<char>((*file)[offset] ^ bits);
    char line[128];
    // The offset is reported relative to the damaged item: .NDX file offset 14 lies in message 4's
    // entry and is shown as byte 2.
    std::snprintf(line, sizeof line, "%s%s%s byte %zu ^= 0x%02X", changes.empty() ? "" : ", ", name,
                  place == 0 ? "" : (" of message " + std::to_string(which + 1)).c_str(),
                  place == 0 ? offset : place == 1 ? offset - starts[which] : offset % (place == 2 ? 4 : 64),
                  bits);
    changes += line;
  }
  const std::int32_t damagedHigh = mbfToLong(reinterpret_cast<const std::uint8_t*>(damaged.base.data()));
  verdict.highSetBack = damagedHigh < count;
  putFile(path, damaged.base);
  // An index outside the layout is not written, since that would create an empty file and change
  // the layout.
  if (withNdx) putFile(path + kIndexSuffix, damaged.ndx);
  if (withIdx) putFile(path + kIdxSuffix, damaged.idx);

  // The posting, and what it left.
  std::vector<std::string> newTexts;
  for (int k = 0; k < newMessages; ++k) newTexts.push_back("new message " + std::to_string(k) + "\xE3");
  Status outcome = postAll(path, fastInsert, newTexts);
  const DiskFiles after = readFiles(path, withNdx, withIdx);
  verdict.posted = outcome.ok();
  verdict.code = outcome.ok() ? 0 : outcome.failure().code;
  std::string faults;
  // Compared with the damaged files, not the posted ones, so that only the writer's own changes
  // count.
  bool changed = after.base != damaged.base || after.ndx != damaged.ndx || after.idx != damaged.idx;
  if (!outcome.ok() && verdict.code != kExitMessageBase) {
    faults += "; refused with code " + std::to_string(verdict.code);
  }
  // A commit whose later message the header refuses posts the ones before
  // it: then what it changed must keep the untouched messages as a whole
  // posting must.
  if (changed) {
    // If nothing changed, untouched messages still hold their posted bytes, so the comparison is
    // needed only after a change.
    for (int k = 1; k <= count; ++k) {
      std::size_t i = static_cast<std::size_t>(k - 1);
      if (touched[i]) continue;
      std::size_t length = ends[i] - starts[i];
      std::string lost;
      // The size test comes first because compare throws when its start lies beyond the end of the
      // string. The chain names only the first loss found for a message.
      if (after.base.size() < ends[i] || after.base.compare(starts[i], length, posted.base, starts[i], length) != 0) {
        lost = "its blocks";
      } else if (withNdx && (after.ndx.size() < (i + 1) * kIndexEntrySize ||
                             after.ndx.compare(i * kIndexEntrySize, kIndexEntrySize, posted.ndx,
                                               i * kIndexEntrySize, kIndexEntrySize) != 0)) {
        lost = "its .NDX entry";
      } else if (withIdx && (after.idx.size() < (i + 1) * idx_record::kSize ||
                             after.idx.compare(i * idx_record::kSize, idx_record::kSize, posted.idx,
                                               i * idx_record::kSize, idx_record::kSize) != 0)) {
        lost = "its .IDX record";
      }
      if (!lost.empty()) faults += "; message " + std::to_string(k) + " lost " + lost;
    }
  }
  verdict.sound = faults.empty();
  if (outcome.ok() && !changed) faults += "; posted without a change to the files";
  verdict.description = std::string(layoutName(layout)) + ", " + std::to_string(count) + " messages, " +
                        (changes.empty() ? "no change" : changes) + ", high now " + std::to_string(damagedHigh) +
                        "; " + std::to_string(newMessages) + (fastInsert ? " fast-inserted" : " posted") + ": " +
                        (outcome.ok() ? "posted"
                                      : std::string(changed ? "partly posted, then refused (" : "refused (") +
                                            outcome.failure().text + ")") +
                        faults;
  return verdict;
}

}  // namespace velmora::fuzz
