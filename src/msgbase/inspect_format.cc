/*
 * Turns message records that are already read into text for output: a list heading and fixed-width
 * list lines, a JSON object on one line, or a full display with extended headers and body. The
 * functions work from the record they are given and keep nothing between calls. The list and the
 * full display show control bytes in header values as dots, while the JSON line escapes them and
 * converts code page 437 to UTF-8. The byte 0xE3, which ends a line in the stored text, becomes a
 * newline in the JSON text and in the full display.
 */
#include "msgbase/inspect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "msgbase/format.h"
#include "msgbase/inspect_parts.h"
#include "msgbase/mbf.h"
#include "msgbase/writer.h"
#include "platform/charset.h"
#include "platform/files.h"

namespace velmora {

using inspect_parts::padded;
using inspect_parts::printable;

namespace {

// The list's columns: 79 characters in all, so a line never wraps on an
// 80-column screen.
constexpr std::size_t kListTo = 15, kListFrom = 15, kListSubject = 21;

// Cuts before it pads, so a long value cannot push the columns behind it to the right. The width
// counts bytes, which equals screen columns because code page 437 has one byte per character.
std::string column(const std::string& text, std::size_t width) {
  return padded(text.substr(0, width), width);
}

// Without flags a line ends right after its last visible character, not in the blanks of the empty
// flag columns.
void trimEnd(std::string* line) {
  while (!line->empty() && line->back() == ' ') line->pop_back();
}

}  // namespace

std::string formatListHeading() {
  // The widths have to stay in step with formatListLine: 7 + 9 + 6 + 16 + 16 + 21 + 4 = 79,
  // separators included.
  std::string line = "NUMBER " + column("DATE", 8) + " " + column("TIME", 5) + " " + column("TO", kListTo) +
                     " " + column("FROM", kListFrom) + " " + column("SUBJECT", kListSubject) + " FLG";
  return line + "\n";
}

std::string formatListLine(const MessageRecord& m) {
  char number[16];
  // Six digits and a blank fill the seven columns of "NUMBER ". A number of seven digits is not
  // cut but moves the rest of the line one column to the right.
  std::snprintf(number, sizeof number, "%6d ", m.number);
  std::string line = number;
  line += column(m.date, 8) + " " + column(m.time, 5) + " ";
  line += column(shownReceiver(m), kListTo) + " " + column(shownSender(m), kListFrom) + " " +
          column(shownSubject(m), kListSubject) + " ";
  // The cast matters where char is signed: a status byte of 0x80 or more would compare as negative
  // and turn into a dot.
  line += (static_cast<unsigned char>(m.status) < 0x20 || m.status == 0x7F) ? '.' : m.status;
  line += m.echo ? 'E' : ' ';
  line += m.killed ? 'K' : ' ';
  trimEnd(&line);
  return line + "\n";
}

namespace {

// A JSON string of code page 437 bytes, in UTF-8.
void putJsonString(std::string* out, const std::string& bytes, bool utf8AsIs) {
  *out += '"';
  // The loop header has no increment because a kept UTF-8 character advances by its own length and
  // continues; the other branches fall through to the ++i at the end.
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '"' || byte == '\\') {
      *out += '\\';
      *out += static_cast<char>(byte);
    } else if (byte == '\n') {
      *out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      *out += escape;
    } else if (byte >= 0x80) {
      // A path keeps its UTF-8 characters; every other byte is code page 437.
      std::size_t need = utf8AsIs ? utf8SequenceLength(byte) : 0;
      // The length is tested first, so a lead byte at the very end of the string does not make the
      // check read past it. Such a byte is then converted as code page 437.
      if (need > 0 && i + need <= bytes.size() &&
          isUtf8Character(reinterpret_cast<const unsigned char*>(bytes.data() + i), need)) {
        out->append(bytes, i, need);
        i += need;
        continue;
      }
      *out += codePage437ToUtf8(byte);
    } else {
      *out += static_cast<char>(byte);
    }
    ++i;
  }
  *out += '"';
}

}  // namespace

std::string formatJsonLine(const std::string& basePath, const MessageRecord& m, bool withText) {
  std::string out = "{\"base\":";
  putJsonString(&out, basePath, true);
  auto field = [&](const char* name, const std::string& value) {
    // "base" is written first without a comma, so each later member can start with one. The names
    // are literals and go out unescaped.
    out += ",\"";
    out += name;
    out += "\":";
    putJsonString(&out, value, false);
  };
  auto number = [&](const char* name, long value) {
    out += ",\"";
    out += name;
    out += "\":" + std::to_string(value);
  };
  auto flag = [&](const char* name, bool value) {
    out += ",\"";
    out += name;
    out += value ? "\":true" : "\":false";
  };
  number("number", m.number);
  number("block", m.block);
  // The long value replaces the header field here, and the field itself follows as headerReceiver.
  // The sender and the subject are handled the same way.
  field("receiver", m.longReceiver.empty() ? m.receiver : m.longReceiver);
  field("sender", m.longSender.empty() ? m.sender : m.longSender);
  field("subject", m.longSubject.empty() ? m.subject : m.longSubject);
  field("date", m.date);
  field("time", m.time);
  flag("receiverOnly", m.receiverOnly());
  flag("echo", m.echo);
  field("status", std::string(1, m.status));
  flag("killed", m.killed);
  number("reference", m.reference);
  // Counts stored bytes, before any conversion: "Line\xE3two\xE3" gives 9, whatever length its
  // UTF-8 form has.
  number("bytes", static_cast<long>(m.text.size()));
  field("headerReceiver", m.receiver);
  field("headerSender", m.sender);
  field("headerSubject", m.subject);
  number("extendedStatus", m.extendedStatus);
  AttachRecordText attached;
  if (attachmentOf(m, &attached)) field("attachment", attached.stored);
  out += ",\"extended\":[";
  for (std::size_t i = 0; i < m.extended.size(); ++i) {
    const ExtendedRecord& r = m.extended[i];
    out += i == 0 ? "{\"function\":" : ",{\"function\":";
    putJsonString(&out, r.function, false);
    out += ",\"text\":";
    putJsonString(&out, r.text, false);
    out += ",\"status\":";
    putJsonString(&out, std::string(1, r.status), false);
    out += '}';
  }
  out += ']';
  if (withText) {
    std::string text = m.body();
    // Must happen before the conversion, since 0xE3 is also a printable character in code page
    // 437. As a newline it is escaped to \n, which keeps the object on one line.
    for (char& c : text) {
      if (c == static_cast<char>(0xE3)) c = '\n';
    }
    field("text", text);
  }
  return out + "}\n";
}

namespace {

// Byte 126 and every extended header of `m`, one line each: function, status
// and text, and what breaks a record's layout; nothing for a message that
// has none.
std::string extendedLines(const MessageRecord& m) {
  using namespace extended_header;
  // Any one of the three is enough: records can be present although byte 126 does not announce
  // them, and a message can hold nothing but a cut record.
  if (!announcesExtended(m.extendedStatus) && m.extended.empty() && !m.extendedRead.truncated) return "";
  char status[8];
  std::snprintf(status, sizeof status, "0x%02X", static_cast<unsigned>(m.extendedStatus));
  std::size_t n = m.extended.size();
  std::string out = std::string("Extended:  byte 126 ") + status + " (" +
                    inspect_parts::extendedBitNames(m.extendedStatus) + "), " +
                    (n == 0 ? "no" : std::to_string(n)) + (n == 1 ? " record" : " records") +
                    (announcesExtended(m.extendedStatus) ? "" : " the board shows as text") + "\n";
  for (std::size_t i = 0; i < n; ++i) {
    const ExtendedRecord& r = m.extended[i];
    out += "  " + padded(r.function, kFunctionLength) + " [" + printable(std::string(1, r.status)) + "] " +
           printable(r.text);
    std::string fault = inspect_parts::extendedRecordFault(m, i);
    if (!fault.empty()) out += "  (" + fault + ")";
    out += "\n";
  }
  if (m.extendedRead.truncated) {
    // What the whole records leave over belongs to the cut one: a single 128-byte text block with
    // one 72-byte record in front leaves 56 of 72 bytes.
    std::size_t have = m.storedText.size() - m.extendedRead.bytes;
    out += "  (a record cut short by the end of the message's blocks: " + std::to_string(have) + " of its " +
           std::to_string(kSize) + " bytes)\n";
  }
  return out;
}

}  // namespace

std::string formatMessage(const MessageRecord& m) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "Message:   %d (block %d, %d blocks)\n", m.number, m.block,
                m.blockCount);
  out += line;
  out += "Status:    [" + printable(std::string(1, m.status)) + "]" +
         (m.receiverOnly() ? " private" : " public") + (m.killed ? " killed" : "") +
         (!m.active && !m.killed ? " not active" : "") + "\n";
  out += "Date:      " + printable(m.date) + " " + printable(m.time) + "\n";
  out += "To:        " + printable(shownReceiver(m)) + "\n";
  out += "From:      " + printable(shownSender(m)) + "\n";
  out += "Subject:   " + printable(shownSubject(m)) + "\n";
  out += std::string("Echo:      ") + (m.echo ? "yes" : "no") + "\n";
  if (m.reference != 0) out += "Reply to:  " + std::to_string(m.reference) + "\n";
  // One of the three values is enough to print the line, so a partly filled reply record still
  // shows.
  if (m.replyDate != 0 || !m.replyTime.empty() || m.replyFlag != 0) {
    // yymmdd as the board keeps it, in six digits: the years 00-09 keep
    // their leading zero (50310 is 050310, 2005-03-10).
    char replied[16];
    // Six digits hold 0 to 999999; a value outside that range is printed as it is, without zero
    // padding.
    if (m.replyDate >= 0 && m.replyDate <= 999999) {
      std::snprintf(replied, sizeof replied, "%06d", static_cast<int>(m.replyDate));
    } else {
      std::snprintf(replied, sizeof replied, "%d", static_cast<int>(m.replyDate));
    }
    out += "Replied:   " + std::string(replied) + " " + printable(m.replyTime);
    if (m.replyFlag) out += " " + printable(std::string(1, m.replyFlag));
    out += "\n";
  }
  if (!m.password.empty()) out += "Password:  " + printable(m.password) + "\n";
  AttachRecordText attached;
  if (attachmentOf(m, &attached)) {
    out += "Attached:  " + printable(attached.original) + ", " + std::to_string(attached.size) +
           " bytes, stored as " + printable(attached.stored) + "\n";
  }
  out += extendedLines(m);
  out += "\n";
  std::string body;
  for (char c : m.body()) {
    if (c == static_cast<char>(0xE3)) {
      body += '\n';
    } else {
      body += c;
    }
  }
  // Ends the last line if the text did not, and adds nothing to an empty body.
  if (!body.empty() && body.back() != '\n') body += '\n';
  return out + body;
}

}  // namespace velmora
