// PCBoard 15.x extended headers end to end: names and subjects past 25
// characters in TO, TO2, FROM, FROM2 and SUBJECT records where the board
// reads them (an .IDX, or VELMORA_EXTENDED), cut to 25 as always elsewhere;
// return receipts (REQRR) and PACKOUT dates; the receipt's and journal's
// whole values and keys; and the text that the records' room takes from a
// long file's parts and from a capture. Each base is read back byte by byte
// and checked.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_text.h"
#include "index_layouts.h"
#include "modern_support.h"
#include "msgbase/extended_header.h"
#include "platform/digest.h"

namespace velmora::testing::modern {
namespace {

// One record as the board's documentation lays it out, byte by byte.
std::string record(const std::string& function, const std::string& text) {
  return "\xFF\x40" + function + std::string(7 - function.size(), ' ') + ":" + text +
         std::string(60 - text.size(), ' ') + "N\xE3";
}

const std::string kLongTo = "ANNE-MARIE CONSTANTINOPOULOS OF THE NORTHERN REGIONAL AMATEUR RADIO CLUB";  // 72
const std::string kLongCc = "THE MEMBERS OF THE BOARD OF DIRECTORS";                                      // 37
const std::string kLongFrom = "THE SYSOP OF THE VELMORA BOARD";                                          // 30
const std::string kLongSubject = "Minutes of the annual meeting of members";                             // 40

const std::string kDated = "DATE: 03-10-91\nTIME: 14:05\n";

std::uint8_t byte126(const MessageRecord& m) { return static_cast<std::uint8_t>(m.rawHeader[126]); }

// A message's bytes as the base holds them: header and text blocks.
std::string messageBytes(const MessageRecord& m) { return m.rawHeader + m.storedText; }

// A base of `layout` in `dir` under `name`.
std::string baseOf(const ScratchDir& dir, const std::string& name, const IndexLayout& layout) {
  return makeBase(dir, name, layout.options);
}

const IndexLayout& ndxAlone() { return kIndexLayouts[0]; }
const IndexLayout& idxAlone() { return kIndexLayouts[1]; }
const IndexLayout& bothIndexes() { return kIndexLayouts[2]; }

// Long values from header lines and a carbon copy: records in front of the
// text, byte 126, the block count and blank fixed names (the .IDX keeps the
// fixed fields, which the check holds against the headers) where the board
// reads them; elsewhere the very bytes of the values cut to 25 by hand. The
// same values from -t, -f and -s give the same message.
TEST(ExtendedE2E, LongValuesGetRecordsWhereTheBoardReadsThemAndAreCutElsewhere) {
  ASSERT_EQ(72u, kLongTo.size());
  const struct {
    const char* label;
    const IndexLayout& layout;
    std::vector<std::string> env;
    bool extended;
  } cases[] = {
      {".IDX alone", idxAlone(), {}, true},
      {"both indexes", bothIndexes(), {}, true},
      {".NDX alone with VELMORA_EXTENDED=yes", ndxAlone(), {"VELMORA_EXTENDED=yes"}, true},
      {".NDX alone", ndxAlone(), {}, false},
      {"both indexes with VELMORA_EXTENDED=NO", bothIndexes(), {"VELMORA_EXTENDED=NO"}, false},
  };
  auto text = [](const std::string& to, const std::string& from, const std::string& subject,
                 const std::string& cc) {
    return kDated + "TO: " + to + "\nFROM: " + from + "\nSUBJECT: " + subject + "\nCC: " + cc + "\nHello\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = baseOf(dir, "MSGS", c.layout);
    std::vector<MessageRecord> m =
        postToBase(base, {dir.write("A.TXT", text(kLongTo, kLongFrom, kLongSubject, kLongCc))}, c.env);
    ASSERT_EQ(2u, m.size());
    if (!c.extended) {
      // What the values cut to 25 give, and no records.
      std::string cut = baseOf(dir, "CUT", c.layout);
      postToBase(cut, {dir.write("B.TXT", text(kLongTo.substr(0, 25), kLongFrom.substr(0, 25),
                                                kLongSubject.substr(0, 25), kLongCc.substr(0, 25)))},
                 c.env);
      EXPECT_EQ(baseBytes(cut), baseBytes(base));
      EXPECT_EQ(0, byte126(m[0]));
      EXPECT_EQ(kLongTo.substr(0, 25), m[0].receiver);
      continue;
    }
    const std::string from = record("FROM", kLongFrom) + record("SUBJECT", kLongSubject);
    const std::string main = record("TO", kLongTo.substr(0, 60)) + record("TO2", kLongTo.substr(60)) + from;
    const std::string copy = record("TO", kLongCc) + from;
    EXPECT_EQ(main + "Hello\xE3", m[0].text);
    EXPECT_EQ(copy + "Hello\xE3", m[1].text);
    EXPECT_EQ(0x07, byte126(m[0]));  // TO, FROM, SUBJECT
    EXPECT_EQ(0x07, byte126(m[1]));
    // Header block, then 288 bytes of records and 6 of text in 3 blocks.
    EXPECT_EQ(4, m[0].blockCount);
    EXPECT_EQ(3, m[1].blockCount);
    EXPECT_EQ(3u * 128, m[0].storedText.size());
    for (const MessageRecord& message : m) {
      EXPECT_EQ("", message.receiver);
      EXPECT_EQ("", message.sender);
      EXPECT_EQ(kLongSubject.substr(0, 25), message.subject);
    }
    if (c.layout.options.empty()) continue;
    BaseSummary summary;
    std::vector<MessageRecord> read;
    std::string error;
    ASSERT_TRUE(readMessageBase(base, &summary, &read, &error)) << error;
    ASSERT_EQ(2u, summary.idx.size());
    EXPECT_EQ(std::string(25, ' '), std::string(reinterpret_cast<const char*>(summary.idx[0].receiver), 25));
    EXPECT_EQ(std::string(25, ' '), std::string(reinterpret_cast<const char*>(summary.idx[1].sender), 25));

    // -t, -f and -s carry the same values ("_" a blank, names upper-cased).
    auto underscored = [](std::string s) {
      for (char& ch : s) ch = ch == ' ' ? '_' : ch;
      return s;
    };
    std::string other = baseOf(dir, "OTHER", c.layout);
    std::vector<MessageRecord> o =
        postToBase(other,
                   {"-t" + underscored("anne-marie constantinopoulos of the northern regional amateur radio club"),
                    "-f" + underscored(kLongFrom), "-s" + underscored(kLongSubject), dir.write("C.TXT", kDated + "Hello\n")},
                   c.env);
    ASSERT_EQ(1u, o.size());
    EXPECT_EQ(messageBytes(m[0]), messageBytes(o[0]));
  }
}

// A value longer than the records carry is cut there: a name at 120
// characters (TO and TO2 full), a subject at 60; the trailing blank a CR/LF
// file leaves behind a value is no character of it.
TEST(ExtendedE2E, ValuesPastWhatTheRecordsCarryAreCutThere) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", idxAlone().options);
  const std::string name(130, 'N'), subject(70, 's'), fits(25, 'F');
  std::vector<MessageRecord> m = postToBase(
      base, {dir.write("A.TXT", "TO: " + name + "\r\nFROM: " + fits + "\r\nSUBJECT: " + subject + "\r\nHi\r\n")});
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(record("TO", std::string(60, 'N')) + record("TO2", std::string(60, 'N')) +
                record("SUBJECT", std::string(60, 's')) + "Hi \xE3",
            m[0].text);
  EXPECT_EQ(kExtendedTo | kExtendedSubject, byte126(m[0]));
  EXPECT_EQ(fits, m[0].sender);
}

// A value of VELMORA_EXTENDED or VELMORA_RETURN_RECEIPT that is neither yes
// nor no ends the run before anything is posted.
TEST(ExtendedE2E, AnUnknownValueIsRefused) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", idxAlone().options);
  std::string file = dir.write("A.TXT", "Hi\n");
  std::string before = baseBytes(base);
  for (const char* setting : {"VELMORA_EXTENDED=maybe", "VELMORA_RETURN_RECEIPT=please"}) {
    SCOPED_TRACE(setting);
    RunResult r = runVelmora({base, file}, {{setting}, "", ""});
    EXPECT_EQ(5, r.exitCode);
    EXPECT_EQ(exitMessage(5, std::string("Error accessing file [") + setting + "]"), r.err);
    EXPECT_EQ(before, baseBytes(base));
  }
}

std::string hexDigest(const std::string& bytes) {
  char hex[kDigestHexSize];
  digestToHex(digestOf(bytes.data(), bytes.size()), hex);
  return hex;
}

// The key of a journal line as every version computes it for a receiver
// that fits its 25 characters, from the line's own fields.
std::string keyOfShortLine(const JsonObject& line, const std::string& receiver) {
  auto text = [&line](const char* field) { return line.at(field).substr(2); };
  std::string birth = line.at("baseBirth") == "null" ? "" : text("baseBirth");
  std::string what = "velmora journal 1\n" + text("basePath") + "\n" + text("baseDevice") + "\n" +
                     text("baseInode") + "\n" + birth + "\n" + text("digest") + "\n" + text("fileWritten") +
                     "\n" + text("source") + "\n" + text("part") + "\n" + receiver +
                     std::string(25 - receiver.size(), ' ') +
                     (line.at("carbonCopy") == "true" ? "\ncopy\n" : "\nmain\n");
  return "s:" + hexDigest(what);
}

// The receipt's and the journal's "receiver", "sender" and "subject" hold
// the whole values; the key of a message whose values fit is the one
// earlier versions gave it, and two carbon copies whose long names share
// their first 25 characters are two messages. A rerun skips all of them.
TEST(ExtendedE2E, ReceiptAndJournalCarryTheWholeValuesAndKeepTheKeys) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", idxAlone().options);
  const std::string north = "MEMBERS OF THE RADIO CLUB, NORTHERN CHAPTER";
  const std::string south = "MEMBERS OF THE RADIO CLUB, SOUTHERN CHAPTER";
  ASSERT_EQ(north.substr(0, 25), south.substr(0, 25));
  std::string a = dir.write("A.TXT", "CC: " + north + "\nCC: " + south + "\nSUBJECT: " + kLongSubject + "\nHi\n");
  std::string b = dir.write("B.TXT", "TO: JOHN DOE\nHi\n");
  std::string receipt = dir.file("receipt.jsonl"), journal = dir.file("journal.jsonl");
  std::vector<std::string> env = {"VELMORA_RECEIPT=" + receipt, "VELMORA_JOURNAL=" + journal};
  ASSERT_EQ(4u, postToBase(base, {"-f" + std::string("THE_SYSOP_OF_THE_VELMORA_BOARD"), a, b}, env).size());
  std::vector<JsonObject> receipts = jsonLines(readWholeFile(receipt));
  std::vector<JsonObject> lines = jsonLines(readWholeFile(journal));
  ASSERT_EQ(4u, receipts.size());
  ASSERT_EQ(4u, lines.size());
  const char* receivers[] = {"ALL", north.c_str(), south.c_str(), "JOHN DOE"};
  std::set<std::string> keys;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (const std::vector<JsonObject>* got : {&receipts, &lines}) {
      const JsonObject& line = (*got)[i];
      EXPECT_EQ(str(receivers[i]), line.at("receiver"));
      EXPECT_EQ(str(kLongFrom), line.at("sender"));
      EXPECT_EQ(str(i < 3 ? kLongSubject : "TXT: B.TXT"), line.at("subject"));
      EXPECT_EQ(0u, line.count("returnReceipt"));
      EXPECT_EQ(num(3), line.at("bytes"));  // the text, the records not counted
    }
    keys.insert(lines[i].at("key"));
  }
  EXPECT_EQ(4u, keys.size());
  EXPECT_EQ(keyOfShortLine(lines[0], "ALL"), lines[0].at("key"));
  EXPECT_EQ(keyOfShortLine(lines[3], "JOHN DOE"), lines[3].at("key"));
  EXPECT_NE(keyOfShortLine(lines[1], ""), lines[1].at("key"));

  std::string posted = baseBytes(base);
  RunResult r = runVelmora({"-fTHE_SYSOP_OF_THE_VELMORA_BOARD", base, a, b}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("VELMORA: skipped 4 messages already posted\n", r.err);
  EXPECT_EQ(posted, baseBytes(base));

  // A dry run's plan lines name the same whole values.
  ScratchDir other;
  std::string fresh = makeBase(other, "MSGS", idxAlone().options);
  r = runVelmora({"-fTHE_SYSOP_OF_THE_VELMORA_BOARD", fresh, a, b}, {{"VELMORA_DRYRUN=1"}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::vector<JsonObject> plan = jsonLines(r.out);
  ASSERT_EQ(4u, plan.size());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(str(receivers[i]), plan[i].at("receiver")) << i;
    EXPECT_EQ(str(kLongFrom), plan[i].at("sender")) << i;
  }
}

const std::string kPublicNote =
    "VELMORA: return receipt ignored on public messages: only a receiver-only message asks for one\n";
const std::string kNoExtendedNote =
    "VELMORA: return receipts and PACKOUT: dates ignored: this base gets no extended headers (it has no "
    ".IDX; VELMORA_EXTENDED=yes writes them)\n";

// A return receipt, asked by a file's line or for the whole run: a REQRR
// record with the board's text and bit 6 on a receiver-only message; on a
// public one, and on a base without extended headers, nothing but the line
// taken out and one note for the run. Two files each time.
TEST(ExtendedE2E, AReturnReceiptIsAskedOnlyForReceiverOnlyMessages) {
  const std::string line = "RETURN-RECEIPT:\n";
  const struct {
    const char* label;
    const IndexLayout& layout;
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string header;  // in front of each file's text
    bool asked;
    std::string note;
  } cases[] = {
      {"the line, -r", idxAlone(), {"-r"}, {}, line, true, ""},
      {"the line, PRIVATE:", bothIndexes(), {}, {}, "PRIVATE:\n" + line, true, ""},
      {"VELMORA_RETURN_RECEIPT=yes, -r", idxAlone(), {"-r"}, {"VELMORA_RETURN_RECEIPT=yes"}, "", true, ""},
      {"VELMORA_RETURN_RECEIPT=no", idxAlone(), {"-r"}, {"VELMORA_RETURN_RECEIPT=no"}, "", false, ""},
      {"the line, public", idxAlone(), {}, {}, line, false, kPublicNote},
      {"VELMORA_RETURN_RECEIPT=1, public", idxAlone(), {}, {"VELMORA_RETURN_RECEIPT=1"}, "", false, kPublicNote},
      {"the line, .NDX alone", ndxAlone(), {"-r"}, {}, line, false, kNoExtendedNote},
      {"the variable, .NDX alone", ndxAlone(), {"-r"}, {"VELMORA_RETURN_RECEIPT=on"}, "", false, kNoExtendedNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = baseOf(dir, "MSGS", c.layout);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), base);
    args.push_back(dir.write("A.TXT", c.header + "Hi\n"));
    args.push_back(dir.write("B.TXT", c.header + "Hi\n"));
    RunResult r = runVelmora(args, {c.env, "", ""});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.note, r.err);
    std::vector<MessageRecord> m = readCheckedBase(base);
    ASSERT_EQ(2u, m.size());
    for (const MessageRecord& message : m) {
      EXPECT_EQ(c.asked ? record("REQRR", "Caller has requested a Return Receipt") + "Hi\xE3" : "Hi\xE3",
                message.text);
      EXPECT_EQ(c.asked ? kExtendedReceipt : 0, byte126(message));
      EXPECT_EQ(2, message.blockCount);  // 72 + 3 bytes fit one text block
    }
  }
}

// "PACKOUT: MM-DD-YY" (or MM/DD/YY) that is a calendar day writes a PACKOUT
// record with the date as MM/DD/YY, behind a SUBJECT record of the subject
// as it is where it would stand alone (byte 126 has no bit for it). Any
// other value is refused on every base, the file named, nothing of it
// posted; a good date on a base without extended headers is a note.
TEST(ExtendedE2E, APackOutDateIsAPackOutRecordAndABadOneIsRefused) {
  const struct {
    const char* label;
    const IndexLayout& layout;
    std::string lines;
    std::string records;  // "" for a plain message
    std::uint8_t status;
    std::string note;
  } good[] = {
      {"MM-DD-YY", idxAlone(), "PACKOUT: 03-15-27\n", record("SUBJECT", "TXT: A.TXT") + record("PACKOUT", "03/15/27"),
       kExtendedSubject, ""},
      {"MM/DD/YY, CR/LF", bothIndexes(), "PACKOUT: 12/31/99\r\n",
       record("SUBJECT", "TXT: A.TXT") + record("PACKOUT", "12/31/99"), kExtendedSubject, ""},
      {"a leap day, with a return receipt", idxAlone(), "PACKOUT: 02-29-00\nRETURN-RECEIPT:\nPRIVATE:\n",
       record("REQRR", "Caller has requested a Return Receipt") + record("PACKOUT", "02/29/00"), kExtendedReceipt,
       ""},
      {".NDX alone", ndxAlone(), "PACKOUT: 03-15-27\n", "", 0, kNoExtendedNote},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = baseOf(dir, "MSGS", c.layout);
    RunResult r = runVelmora({base, dir.write("A.TXT", c.lines + "Hi\n")});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.note, r.err);
    std::vector<MessageRecord> m = readCheckedBase(base);
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(c.records + "Hi\xE3", m[0].text);
    EXPECT_EQ(c.status, byte126(m[0]));
  }
  for (const IndexLayout& layout : {idxAlone(), ndxAlone()}) {
    for (const char* date : {"02-30-27", "13-01-27", "02-29-01", "00-10-27", "03-15-2027", "03.15.27", "soon", ""}) {
      SCOPED_TRACE(std::string(layout.name) + " " + date);
      ScratchDir dir;
      std::string base = baseOf(dir, "MSGS", layout);
      std::string before = baseBytes(base);
      std::string file = dir.write("A.TXT", std::string("Hi\nPACKOUT: ") + date + "\n");
      RunResult r = runVelmora({base, file});
      EXPECT_EQ(5, r.exitCode);
      EXPECT_EQ(exitMessage(5, "Error accessing file [" + file + ": PACKOUT: " + date +
                                   " is no calendar day (MM-DD-YY or MM/DD/YY)]"),
                r.err);
      EXPECT_EQ(before, baseBytes(base));
    }
  }
}

// The lines of `m`'s text (each without its LineEnd), the records before it
// left out.
std::vector<std::string> textLines(const MessageRecord& m) {
  std::string text = m.text;
  while (text.compare(0, 2, "\xFF\x40") == 0) text.erase(0, 72);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\xE3', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A long file's parts hold what the records leave: 121-byte lines, 66 a
// part without records, 64 with the 288 bytes of TO, TO2, FROM and SUBJECT,
// whether the values come from options or from header lines at the file's
// end (the first part is cut back to them). Every line is posted once, in
// order, and no message passes its 63 text blocks.
TEST(ExtendedE2E, ALongFilesPartsHoldWhatTheRecordsLeave) {
  std::string body;
  for (int i = 0; i < 200; ++i) {
    std::string line = "Line " + std::to_string(i) + " ";
    body += line + std::string(120 - line.size(), 'x') + "\n";
  }
  const std::string tail = "TO: " + kLongTo + "\nFROM: " + kLongFrom + "\nSUBJECT: " + kLongSubject + "\n";
  const struct {
    const char* label;
    std::vector<std::string> options;
    std::string text;
    std::size_t firstPartLines;
    std::size_t records;
  } cases[] = {
      {"short values", {}, body, 66, 0},
      {"long values from options", {"-t" + std::string(70, 'T'), "-f" + kLongFrom, "-s" + kLongSubject}, body, 64, 4},
      {"long values from header lines at the end", {}, body + tail, 64, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = makeBase(dir, "MSGS", idxAlone().options);
    std::vector<std::string> args = c.options;
    args.push_back(dir.write("LONG.TXT", c.text));
    std::vector<MessageRecord> m = postToBase(base, args);
    ASSERT_GE(m.size(), 3u);
    std::vector<std::string> posted;
    for (std::size_t part = 0; part < m.size(); ++part) {
      SCOPED_TRACE(part);
      EXPECT_LE(m[part].blockCount, 64);
      std::size_t records = 0;
      for (std::size_t at = 0; m[part].text.compare(at, 2, "\xFF\x40") == 0; at += 72) ++records;
      EXPECT_EQ(c.records, records);
      std::vector<std::string> lines = textLines(m[part]);
      if (part == 0) {
        EXPECT_EQ(c.firstPartLines + 1, lines.size());  // and "(continued)"
      }
      for (const std::string& line : lines) {
        if (line != "(continued)") posted.push_back(line);
      }
    }
    std::vector<std::string> expected;
    for (std::size_t start = 0, end; (end = c.text.find('\n', start)) != std::string::npos; start = end + 1) {
      expected.push_back(c.text.substr(start, end - start));
    }
    // Header lines past the first part's room stand as text in a later one.
    EXPECT_EQ(expected, posted);
  }
}

// A captured message's body is cut that much earlier: 62-byte lines (60
// characters, the carriage return's blank and the line end), 128 of them
// without records, 126 behind the 144 bytes of TO and TO2 (the run's
// receiver, for a message without a "To:" line).
TEST(ExtendedE2E, ACapturedMessageIsCutEarlierByItsRecords) {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    std::string line = "Body " + std::to_string(i) + " ";
    lines += line + std::string(60 - line.size(), 'y') + "\r\n";
  }
  std::string capture = "Date: 03-10-91 (14:05)   Number: 100\r\nFrom: JANE ROE\r\nSubj: Hello\r\n" +
                        std::string(70, '-') + "\r\n" + lines;
  for (bool longReceiver : {false, true}) {
    SCOPED_TRACE(longReceiver);
    ScratchDir dir;
    std::string base = makeBase(dir, "MSGS", idxAlone().options);
    std::string to = longReceiver ? "-t" + std::string(70, 'T') : "-tJOHN";
    std::vector<MessageRecord> m = postToBase(base, {"-j", to, dir.write("A.CAP", capture)});
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(longReceiver ? 126u : 128u, textLines(m[0]).size());
    EXPECT_EQ(longReceiver ? kExtendedTo : 0, byte126(m[0]));
  }
}

// An answer record's lines are cut that much earlier: with the records of
// a long receiver and a return receipt (TO, TO2, REQRR: 216 bytes), the
// answers end 216 bytes sooner, and records, answers and the separator
// line fill the 63 blocks exactly, as the answers and the separator do
// without records.
TEST(ExtendedE2E, AnAnswerRecordIsCutEarlierByItsRecords) {
  std::string answers = "***\nFrom: ANN, TOWN\n";
  for (int i = 0; i < 200; ++i) answers += "Answer " + std::to_string(i) + " " + std::string(50, 'a') + "\n";
  const struct {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::size_t records;
  } cases[] = {
      {"no records", {"-r"}, {}, 0},
      {"TO, TO2 and REQRR", {"-r", "-t" + std::string(70, 'T')}, {"VELMORA_RETURN_RECEIPT=yes"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = makeBase(dir, "MSGS", idxAlone().options);
    std::vector<std::string> args = c.options;
    args.push_back("-q" + dir.write("ANSWER1", answers));
    std::vector<MessageRecord> m = postToBase(base, args, c.env);
    ASSERT_EQ(1u, m.size());
    const std::string separator = std::string(71, '*') + "\xE3";
    EXPECT_EQ(8063u, m[0].text.size());
    EXPECT_EQ(8063u - separator.size(), m[0].text.find(separator));
    EXPECT_EQ(c.records == 0 ? 0 : kExtendedTo | kExtendedReceipt, byte126(m[0]));
    EXPECT_EQ(c.records * 72 + 16, m[0].text.find("Answer 0 "));  // behind "From: ANN, TOWN"
  }
}

}  // namespace
}  // namespace velmora::testing::modern
