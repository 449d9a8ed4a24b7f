// A message's extended headers as velmora-base reads them: the records at
// the start of its text, the long receiver, sender and subject they carry,
// the way the board shows those, and the check of the records against byte
// 126 and the message's blocks.
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/attachment.h"
#include "msgbase/extended_header.h"
#include "msgbase/inspect.h"
#include "msgbase/inspect_parts.h"
#include "platform/files.h"
#include "platform/wildcard.h"

namespace velmora {

using inspect_parts::Findings;
using inspect_parts::printable;

namespace {

// The kinds of record byte 126 has a bit for, with the functions of each.
struct ExtendedKind {
  std::uint8_t bit;
  const char* name;
  const char* functions[2];
};
constexpr ExtendedKind kKinds[] = {
    {kExtendedTo, "TO", {"TO", "TO2"}},
    {kExtendedFrom, "FROM", {"FROM", "FROM2"}},
    {kExtendedSubject, "SUBJECT", {"SUBJECT", nullptr}},
    {kExtendedList, "LIST", {"LIST", nullptr}},
    {kExtendedAttach, "ATTACH", {"ATTACH", nullptr}},
    {kExtendedReceipt, "REQRR/ACKRR", {"REQRR", "ACKRR"}},
};
// Bit 5 is the blank's, and ignored; bit 7 is reserved.
constexpr std::uint8_t kReservedBit = 1 << 7;

const ExtendedRecord* recordOf(const MessageRecord& m, const char* function) {
  if (!function) return nullptr;
  for (const ExtendedRecord& r : m.extended) {
    if (std::string(r.function) == function) return &r;
  }
  return nullptr;
}

// The whole value of a record and its continuation: the second 60
// characters follow the first 60 as stored, blanks and all.
std::string longValue(const MessageRecord& m, const char* first, const char* second) {
  const ExtendedRecord* a = recordOf(m, first);
  const ExtendedRecord* b = recordOf(m, second);
  std::string value = a ? a->text : "";
  if (b && b->text[0] != '\0') {
    if (a) value.resize(extended_header::kTextLength, ' ');
    value += b->text;
  }
  return value;
}

std::string shownName(const std::string& longName, const std::string& field) {
  if (longName.empty()) return field;
  if (field.empty()) return longName;
  return longName + ", " + field;
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

// "extended header 2 (TO2)", 1-based.
std::string recordName(const MessageRecord& m, std::size_t i) {
  std::string name = "extended header " + std::to_string(i + 1);
  if (i < m.extended.size() && m.extended[i].function[0] != '\0') {
    name += std::string(" (") + printable(m.extended[i].function) + ")";
  }
  return name;
}

// The function of the record the message's blocks end inside, where its
// first 9 bytes are there; "" otherwise.
std::string cutFunction(const MessageRecord& m) {
  std::size_t at = m.extendedRead.bytes;
  if (!m.extendedRead.truncated || m.storedText.size() < at + extended_header::kColon) return "";
  std::string function = m.storedText.substr(at + extended_header::kFunction, extended_header::kFunctionLength);
  while (!function.empty() && function.back() == ' ') function.pop_back();
  return function;
}

// That record by its place, 1-based, and its function; how many of its
// bytes are there in `have`.
std::string cutRecordName(const MessageRecord& m, std::size_t* have) {
  std::size_t at = m.extendedRead.bytes;
  *have = m.storedText.size() > at ? m.storedText.size() - at : 0;
  std::string name = "extended header " + std::to_string(m.extendedRead.found + 1);
  std::string function = cutFunction(m);
  if (!function.empty()) name += " (" + printable(function) + ")";
  return name;
}

void checkBits(const MessageRecord& m, const std::string& where, Findings& f) {
  std::string status = hexByte(m.extendedStatus);
  // Byte 126 of 0 or a blank: the board looks for no record and shows
  // them as lines of text.
  if (!announcesExtended(m.extendedStatus)) {
    if (m.extended.empty()) return;
    std::string functions;
    for (const ExtendedRecord& r : m.extended) {
      functions += (functions.empty() ? "" : ", ") + printable(r.function);
    }
    std::size_t n = m.extended.size();
    f.warning(where + ": its text begins with " + std::to_string(n) + " extended header" + (n == 1 ? "" : "s") +
              " (" + functions + "), but byte 126 (" + status + ") announces none: the board shows " +
              (n == 1 ? "it" : "them") + " as text");
    return;
  }
  // The record the blocks end inside counts too: an error names it.
  std::string cut = cutFunction(m);
  for (const ExtendedKind& kind : kKinds) {
    // TO2 and FROM2 carry on a TO or a FROM; the board expects none alone.
    if (kind.bit == kExtendedTo || kind.bit == kExtendedFrom) {
      if (recordOf(m, kind.functions[1]) && !recordOf(m, kind.functions[0]) && cut != kind.functions[0]) {
        f.warning(where + ": a " + kind.functions[1] + " record without the " + kind.functions[0] +
                  " record it carries on");
      }
    }
    const char* present = nullptr;
    for (const char* function : kind.functions) {
      if (!present && function && (recordOf(m, function) || cut == function)) present = function;
    }
    bool bit = (m.extendedStatus & kind.bit) != 0;
    if (bit && !present) {
      f.warning(where + ": byte 126 (" + status + ") announces " + kind.name + " (bit " + hexByte(kind.bit) +
                "), but the message has no such record");
    } else if (!bit && present) {
      f.warning(where + ": a " + present + " record that byte 126 (" + status + ") does not announce (bit " +
                hexByte(kind.bit) + ")");
    }
  }
}

void checkRecords(const MessageRecord& m, const std::string& where, Findings& f) {
  for (std::size_t i = 0; i < m.extended.size(); ++i) {
    const ExtendedRecord& r = m.extended[i];
    std::string fault = inspect_parts::extendedRecordFault(m, i);
    if (!fault.empty()) f.problem(where + ": " + recordName(m, i) + ": " + fault);
    if (r.status != extended_header::kStatusNone && r.status != extended_header::kStatusRead) {
      f.warning(where + ": " + recordName(m, i) + ": the status " + printable(std::string(1, r.status)) +
                ", not N or R");
    }
  }
  // A message cut short by another writer's message behind it holds only
  // its first blocks: a warning of the check names it.
  if (!m.extendedRead.truncated || m.cutShortAt != 0) return;
  std::size_t have = 0;
  std::string name = cutRecordName(m, &have);
  if (m.extendedRunsOn) {
    f.problem(where + ": its block count of " + std::to_string(m.blockCount) + " does not cover " + name +
              ", which runs on past the message's last block");
  } else {
    f.problem(where + ": " + name + " is cut short by the end of the message's blocks (" + std::to_string(have) +
              " of its " + std::to_string(extended_header::kSize) + " bytes)");
  }
}

}  // namespace

bool announcesExtended(std::uint8_t status) { return status != 0 && status != ' '; }

std::string MessageRecord::body() const {
  // Byte 126 of 0 or a blank: the board reads no record, and shows them as
  // text.
  if (!announcesExtended(extendedStatus)) return text;
  if (extendedRead.truncated) return "";
  return extendedRead.bytes < text.size() ? text.substr(extendedRead.bytes) : "";
}

void readExtendedHeaders(MessageRecord* m) {
  using namespace extended_header;
  m->extended.clear();
  m->extendedRead = ExtendedRecords();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(m->storedText.data());
  std::size_t length = m->storedText.size();
  if (length >= 2 && bytes[kIdent] == kIdentFirst && bytes[kIdent + 1] == kIdentSecond) {
    // Room for every record the text could hold.
    std::vector<ExtendedRecord> records(length / kSize + 1);
    m->extendedRead = readExtendedRecords(bytes, length, records.data(), static_cast<int>(records.size()));
    records.resize(static_cast<std::size_t>(m->extendedRead.count));
    m->extended = std::move(records);
  }
  m->longReceiver.clear();
  m->longSender.clear();
  m->longSubject.clear();
  if (!announcesExtended(m->extendedStatus)) return;
  m->longReceiver = longValue(*m, "TO", "TO2");
  m->longSender = longValue(*m, "FROM", "FROM2");
  m->longSubject = longValue(*m, "SUBJECT", nullptr);
}

bool attachmentOf(const MessageRecord& m, AttachRecordText* attached) {
  if (!announcesExtended(m.extendedStatus)) return false;
  const ExtendedRecord* record = recordOf(m, kAttachFunction);
  return record && parseAttachRecordText(record->text, attached);
}

namespace {

void collectName(const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

// `name` in capitals, as the board's DOS folder compares it.
std::string capitals(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::vector<CheckFinding> checkAttachments(const std::vector<MessageRecord>& messages, const std::string& folder,
                                           const RecordedCommit* stopped) {
  std::vector<CheckFinding> found;
  // Every stored name a message names, killed ones too: the board removes
  // a killed message's file when it packs the base.
  std::vector<std::string> named;
  for (const MessageRecord& m : messages) {
    AttachRecordText attached;
    if (attachmentOf(m, &attached)) named.push_back(capitals(attached.stored));
  }
  for (const MessageRecord& m : messages) {
    if (!m.active || !announcesExtended(m.extendedStatus)) continue;
    const ExtendedRecord* record = recordOf(m, kAttachFunction);
    if (!record) continue;
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    AttachRecordText attached;
    if (!parseAttachRecordText(record->text, &attached)) {
      found.push_back({true, where + ": its ATTACH record " + printable(record->text) +
                                 " is not FILENAME.EXT (SIZE) STORED.NNN"});
      continue;
    }
    // The stored name alone, as the board keeps it: never a path.
    if (attached.stored.find_first_of("/\\:") != std::string::npos) {
      found.push_back({true, where + ": its ATTACH record names a path (" + printable(attached.stored) + ")"});
      continue;
    }
    std::string path = pathInFolder(folder, attached.stored.c_str());
    OsResult<FileHandle> file = openRegularReadOnly(path.c_str());
    if (!file.ok()) {
      found.push_back({true, where + ": its attachment " + printable(attached.original) + " is not in " + folder +
                                 " (" + printable(attached.stored) + ": " + file.text() + ")"});
      continue;
    }
    OsResult<std::int64_t> length = fileLength(file.value());
    closeFile(file.value());
    if (length.ok() && length.value() != attached.size) {
      found.push_back({true, where + ": its attachment " + printable(attached.stored) + " in " + folder + " has " +
                                 std::to_string(length.value()) + " bytes, its record says " +
                                 std::to_string(attached.size)});
    }
  }
  // A stored file no message names: what a posting stopped between its copy
  // and its commit leaves.
  std::vector<std::string> files;
  findFiles(pathInFolder(folder, "*.*").c_str(), collectName, &files);
  for (const std::string& file : files) {
    std::string name = capitals(file);
    if (!isStoredName(name.c_str())) continue;
    bool isNamed = false;
    for (const std::string& n : named) isNamed = isNamed || n == name;
    bool ofStopped = false;
    for (std::size_t i = 0; stopped && i < stopped->attachments.size(); ++i) {
      ofStopped = ofStopped || capitals(stopped->attachments[i]) == name;
    }
    if (isNamed) continue;
    if (ofStopped) {
      found.push_back({true, printable(file) + " in " + folder +
                                 ": stored by the stopped commit, whose rollback removes it"});
    } else {
      found.push_back({true, printable(file) + " in " + folder +
                                 ": no message names it (a posting stopped between its copy and its commit "
                                 "leaves one; the board never offers it)"});
    }
  }
  return found;
}

std::string shownReceiver(const MessageRecord& m) { return shownName(m.longReceiver, m.receiver); }
std::string shownSender(const MessageRecord& m) { return shownName(m.longSender, m.sender); }
std::string shownSubject(const MessageRecord& m) { return m.longSubject.empty() ? m.subject : m.longSubject; }

namespace inspect_parts {

std::string extendedRecordFault(const MessageRecord& m, std::size_t i) {
  using namespace extended_header;
  std::size_t at = i * kSize;
  if (at + kSize > m.storedText.size()) return "";
  const auto* record = reinterpret_cast<const std::uint8_t*>(m.storedText.data() + at);
  std::string fault;
  if (record[kColon] != ':') fault = "no colon at its byte 9";
  if (record[kEnd] != kLineEnd && record[kEnd] != kDoubleByteLineEnd) {
    if (!fault.empty()) fault += ", and ";
    fault += "its byte 71 is " + hexByte(record[kEnd]) + ", not the line end " + hexByte(kLineEnd) + " (or " +
             hexByte(kDoubleByteLineEnd) + ")";
  }
  return fault;
}

std::string extendedBitNames(std::uint8_t status) {
  if (!announcesExtended(status)) return "none";
  std::string names;
  auto add = [&](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
  for (const ExtendedKind& kind : kKinds) {
    if (status & kind.bit) add(kind.name);
  }
  if (status & kReservedBit) add("bit 7");
  return names;
}

void checkExtendedHeaders(const std::vector<MessageRecord>& messages, Findings& f) {
  for (const MessageRecord& m : messages) {
    if (!announcesExtended(m.extendedStatus) && m.extendedRead.found == 0 && !m.extendedRead.truncated) continue;
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    checkBits(m, where, f);
    checkRecords(m, where, f);
  }
}

}  // namespace inspect_parts

}  // namespace velmora
