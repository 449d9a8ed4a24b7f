// velmora-base list, show and check: the base read as inspect reads it,
// printed in the terminal's character set or as JSON.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/format.h"
#include "msgbase/inspect.h"
#include "platform/charset.h"
#include "platform/cp437_case.h"
#include "tool/base_tool.h"

namespace velmora::tool {

// Writes what the base holds, in the terminal's character set unless `raw`.
void printBaseText(const std::string& text, bool raw) {
  std::string shown = raw || !outputIsUtf8() ? text : codePage437TextToUtf8(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
}

bool load(const std::string& path, BaseSummary* summary, std::vector<MessageRecord>* messages) {
  std::string error;
  if (readMessageBase(path, summary, messages, &error)) return true;
  std::fprintf(stderr, "velmora-base: %s\n", error.c_str());
  return false;
}


namespace {

// Names compared as the board stores them: a-z and the code page's accented
// letters in upper case (a name posted with VELMORA_CHARSET=utf-8 holds
// them so), no trailing blanks.
std::string nameKey(std::string name) {
  for (char& c : name) c = static_cast<char>(upperCaseCodePage437(static_cast<unsigned char>(c)));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A name typed in a UTF-8 terminal, in code page 437 as the base holds it.
std::string typedName(const std::string& name) {
  if (!outputIsUtf8()) return name;
  return utf8TextToCodePage437(name);
}

}  // namespace

int list(const std::string& path, const CommandLine& line) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  std::string toName = nameKey(typedName(line.toName));
  std::vector<const MessageRecord*> chosen;
  for (const MessageRecord& m : messages) {
    if (m.number < line.from) continue;
    // The receiver's 25-byte field or its long name from a TO record.
    if (line.toNameGiven && nameKey(m.receiver) != toName &&
        (m.longReceiver.empty() || nameKey(m.longReceiver) != toName)) {
      continue;
    }
    chosen.push_back(&m);
  }
  if (line.last >= 0 && chosen.size() > static_cast<std::size_t>(line.last)) {
    chosen.erase(chosen.begin(), chosen.end() - line.last);
  }
  std::string lines;
  if (line.json) {
    for (const MessageRecord* m : chosen) lines += formatJsonLine(path, *m, false);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return kToolOk;
  }
  if (chosen.empty()) {
    std::puts("no messages");
    return kToolOk;
  }
  lines = formatListHeading();
  for (const MessageRecord* m : chosen) lines += formatListLine(*m);
  printBaseText(lines, line.raw);
  return kToolOk;
}

namespace {

// "N" or "N-M" with N <= M.
bool parseRange(const std::string& text, long* first, long* last) {
  std::size_t dash = text.find('-', 1);
  if (dash == std::string::npos) {
    if (!parseCount(text.c_str(), kMaxMessageNumber, first)) return false;
    *last = *first;
    return true;
  }
  return parseCount(text.substr(0, dash).c_str(), kMaxMessageNumber, first) &&
         parseCount(text.substr(dash + 1).c_str(), kMaxMessageNumber, last) && *first <= *last;
}

}  // namespace

int show(const std::string& path, const std::string& numberText, const CommandLine& line) {
  long first = 0, last = 0;
  if (!parseRange(numberText, &first, &last)) {
    return usageError("show needs a message number N or a range N-M");
  }
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  // For each number, the message the index reaches, as the board shows it;
  // a number the index does not reach shows its first message in the file
  // (an interrupted posting may have left an earlier copy).
  std::vector<const MessageRecord*> picked;
  for (const MessageRecord& m : messages) {
    if (m.number < first || m.number > last) continue;
    // The entry of the index a 15.x board reads first, a killed message's
    // too.
    std::int64_t reached = m.number <= summary.high ? indexedBlock(summary, m.number) : 0;
    if (reached < 0) reached = -reached;
    auto same = std::find_if(picked.begin(), picked.end(),
                             [&](const MessageRecord* p) { return p->number == m.number; });
    if (same == picked.end()) {
      picked.push_back(&m);
    } else if (m.block == reached) {
      *same = &m;
    }
  }
  std::string out;
  int shown = 0;
  for (const MessageRecord* m : picked) {
    if (line.json) {
      out += formatJsonLine(path, *m, true);
    } else {
      if (shown) out += "\n";
      out += formatMessage(*m);
    }
    ++shown;
  }
  if (shown == 0) {
    std::fprintf(stderr, "velmora-base: %s: no message %s\n", path.c_str(), numberText.c_str());
    return kToolError;
  }
  if (line.json) {
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else {
    printBaseText(out, line.raw);
  }
  return kToolOk;
}

int check(const std::string& path, const CommandLine& line) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  if (!line.attachDir.empty() && !isDirectory(line.attachDir.c_str())) {
    std::fprintf(stderr, "velmora-base: %s: no such folder\n", line.attachDir.c_str());
    return kToolError;
  }
  int errors = 0;
  std::vector<CheckFinding> findings = checkMessageBase(summary, messages);
  if (!line.attachDir.empty()) {
    std::vector<CheckFinding> attached =
        checkAttachments(messages, line.attachDir, summary.rolledBack ? &summary.record : nullptr);
    findings.insert(findings.end(), attached.begin(), attached.end());
  }
  for (const CheckFinding& f : findings) {
    std::printf("%s: %s\n", f.warning ? "warning" : "error", f.text.c_str());
    if (!f.warning) ++errors;
  }
  std::printf("%s: %zu messages, high %d, low %d, active %d: %s\n", path.c_str(), messages.size(),
              summary.high, summary.low, summary.active,
              errors ? "INCONSISTENT" : "consistent");
  return errors ? kToolInconsistent : kToolOk;
}


}  // namespace velmora::tool
