/*
 * Tests reading, checking and printing of message bases, with a stored fixture and with bases
 * assembled byte by byte. Small helpers build the base header, messages and both index files, and
 * the tests write these into a scratch directory, read them with readMessageBase and compare what
 * checkMessageBase and the format functions return. The large tests are tables in which a row
 * names its files and the findings it should give. Findings are matched by position and by part of
 * their text, so the order in which the checks report matters here as well as the wording.
 */
#include "msgbase/inspect.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "hand_base.h"
#include "scratch_dir.h"
#include "mbf_bytes.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::readWholeFile;

using testing::mbf;

// Three 4-byte numbers and 116 blanks make the 128 bytes of block 1. High is at byte 0, low at 4
// and active at 8, the places where rows below put in other bytes with replace().
std::string baseHeader(std::int32_t high, std::int32_t low, std::int32_t active) {
  return mbf(high) + mbf(low) + mbf(active) + std::string(116, ' ');
}

// A message as the writer stores it; `blocks` 0 means the right count.
std::string message(std::int32_t number, const std::string& text = "Hi\xE3", int blocks = 0,
                    std::uint8_t activeFlag = 0xE1) {
  // The fields below are set after buildMessageHeader has laid out the header, so the values
  // chosen by the test are the ones that stay.
  std::uint8_t header[128];
  buildMessageHeader(header, "ALL", "SYSOP", "Subject", "01-02-03", "04:05", false, false);
  longToMbf(number, header + 1);
  // The count includes the header's own block: a short text gives 2, and 300 characters give 1 + 3
  // = 4. A count passed by the caller goes in unchecked, which lets a row claim more blocks than
  // it writes.
  header[9] = static_cast<std::uint8_t>(blocks ? blocks : blockCountFor(static_cast<int>(text.size())));
  // The tests use 0xE1 for an active message and 0xE2 for a killed one; 0x20 is neither and is
  // reported as not an active header.
  header[120] = activeFlag;
  // Blanks fill the last text block, so with a short text a message is 256 bytes long. Messages
  // laid one after another therefore start at blocks 2, 4, 6 and so on, the numbers the index rows
  // use.
  return std::string(reinterpret_cast<char*>(header), 128) + text +
         std::string(static_cast<std::size_t>(textFill(static_cast<int>(text.size()))), ' ');
}

// Entries are signed block numbers in slot order, the first for the base's low number. A negative
// one marks a killed message and 0 an empty slot.
std::string index(std::initializer_list<std::int32_t> blocks) {
  std::string out;
  for (std::int32_t b : blocks) out += mbf(b);
  return out;
}

// Reads a stored base and checks its decoded fields, its indexes and its printed forms. As its
// index files and headers agree, it also shows that a sound base gives no findings.
TEST(Inspect, ReadsTheBoardsOwnBase) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/pcboard-base/TEST";
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  EXPECT_EQ(4, summary.high);
  EXPECT_EQ(1, summary.low);
  EXPECT_EQ(4, summary.active);
  // The index has far more slots than the four messages need; the empty ones must not count as
  // faults.
  EXPECT_EQ(4096u, summary.index.size());
  ASSERT_EQ(4u, messages.size());
  // Each message has its own status character in the table, and the loop expects two blocks per
  // message, so the headers are at blocks 2, 4, 6 and 8.
  const char statuses[] = {'%', ' ', '$', ' '};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i + 1, messages[i].number);
    EXPECT_EQ(2 + 2 * i, messages[i].block);
    EXPECT_EQ(2, messages[i].blockCount);
    EXPECT_EQ(statuses[i], messages[i].status);
    EXPECT_TRUE(messages[i].active);
    EXPECT_EQ("SYSOP", messages[i].sender);
    EXPECT_EQ("04-05-24", messages[i].date);
  }
  EXPECT_EQ("Test", messages[0].subject);
  EXPECT_EQ("SECRET", messages[0].password);
  // The stored text keeps its 0xE3 line end; only the printed forms turn it into a newline.
  EXPECT_EQ("Test Message\xE3", messages[0].text);
  EXPECT_EQ(240405, messages[1].replyDate);
  EXPECT_EQ("22:22", messages[1].replyTime);
  EXPECT_EQ('R', messages[1].replyFlag);
  EXPECT_EQ(2, messages[3].reference);
  EXPECT_EQ("22:22", messages[3].time);
  // Has to stay empty: a finding here means that a check objects to the layout of the fixture.
  EXPECT_TRUE(checkMessageBase(summary, messages).empty());

  EXPECT_EQ("     3 04-05-24 22:21 ALL             SYSOP           Another message       $\n",
            formatListLine(messages[2]));
  // The board's own records agree with its headers.
  EXPECT_TRUE(summary.ndxPresent);
  EXPECT_TRUE(summary.idxPresent);
  EXPECT_EQ(4u, summary.idx.size());
  // The second message has a reply date, time and flag, so its display includes the optional reply
  // line.
  std::string shown = formatMessage(messages[1]);
  EXPECT_NE(std::string::npos, shown.find("Replied:   240405 22:22 R\n"));
  // The newline on both sides shows that the text starts on a line of its own and that its 0xE3
  // was turned into a line end.
  EXPECT_NE(std::string::npos, shown.find("\nHello World!\n"));
}

// The date of a reply, yymmdd as the board keeps it, in six digits on
// both sides of 2000.
TEST(Inspect, ReplyDatesKeepTheirSixDigits) {
  // Stored as a number, a date loses its leading zeros: 050310 is kept as 50310 and 000101 as 101.
  // formatMessage has to put them back, while 991231 and 240405 already have six digits.
  const struct {
    std::int32_t stored;
    const char* shown;
  } cases[] = {{991231, "991231"}, {240405, "240405"}, {50310, "050310"}, {101, "000101"}};
  for (const auto& c : cases) {
    // A default record with two reply fields is enough, because formatMessage prints its other
    // lines from empty values.
    MessageRecord m;
    m.replyDate = c.stored;
    m.replyTime = "10:00";
    // The newline in front ties the match to the start of a line, and the time behind the date
    // shows that no further digit follows.
    EXPECT_NE(std::string::npos, formatMessage(m).find(std::string("\nReplied:   ") + c.shown + " 10:00\n"))
        << c.stored;
  }
}

// Puts awkward values into one message and compares the whole list line and the whole JSON line:
// both names fill their 25 characters, and the subject has quotes, a backslash, a control byte and
// a byte above 0x7F.
TEST(Inspect, ListLinesFitEightyColumnsAndJsonEscapes) {
  std::uint8_t header[128];
  buildMessageHeader(header, "A VERY LONG RECEIVER NAME", "AN EVEN LONGER SENDER NAM",
                     "A subject \"quoted\" \\ \x81 x", "12-31-99", "23:59", true, true);
  // 999999 is the largest number that fits the six digits of the first column.
  longToMbf(999999, header + 1);
  header[9] = 2;
  header[120] = 0xE2;
  header[90] = 0x07;
  MessageRecord m = decodeMessageHeader(header, 2);
  // Set directly, since decodeMessageHeader is given only the header. With its two line ends the
  // text is 9 bytes long, the value expected for "bytes".
  m.text = "Line\xE3two\xE3";
  std::string line = formatListLine(m);
  // The names are cut to 15 characters and the subject to 21. The subject's cut falls on the blank
  // behind the backslash, so two blanks stand before the flags: that one and the separator. All
  // three flags are set, so nothing is trimmed from the end.
  EXPECT_EQ("999999 12-31-99 23:59 A VERY LONG REC AN EVEN LONGER  A subje.t \"quoted\" \\  *EK\n", line);
  EXPECT_EQ(80u, line.size());  // 79 characters and the new line
  EXPECT_EQ(80u, formatListHeading().size());
  // The same two bytes C3 BC come out of both routes: in the path they are already UTF-8 and are
  // kept, in the subject they are the conversion of code page 437 byte 0x81.
  EXPECT_EQ("{\"base\":\"C:\\\\PCB\\\\M\xC3\xBC\",\"number\":999999,\"block\":2,"
            "\"receiver\":\"A VERY LONG RECEIVER NAME\",\"sender\":\"AN EVEN LONGER SENDER NAM\","
            "\"subject\":\"A subje\\u0007t \\\"quoted\\\" \\\\ \xC3\xBC x\",\"date\":\"12-31-99\",\"time\":\"23:59\","
            "\"receiverOnly\":true,\"echo\":true,\"status\":\"*\",\"killed\":true,\"reference\":0,\"bytes\":9,"
            "\"headerReceiver\":\"A VERY LONG RECEIVER NAME\",\"headerSender\":\"AN EVEN LONGER SENDER NAM\","
            "\"headerSubject\":\"A subje\\u0007t \\\"quoted\\\" \\\\ \xC3\xBC x\",\"extendedStatus\":0,\"extended\":[],"
            "\"text\":\"Line\\ntwo\\n\"}\n",
            formatJsonLine("C:\\PCB\\M\xC3\xBC", m, true));
}

// Fields may be filled up with zero bytes instead of blanks. The receiver takes 25 bytes from byte
// 23 and the subject 25 bytes from byte 83; decoding has to end the value at the padding.
TEST(Inspect, NamesPaddedWithZeroBytes) {
  std::string m = message(1);
  std::memset(m.data() + 23, 0, 25);
  std::memcpy(m.data() + 23, "BOB", 3);
  std::memset(m.data() + 83, 0, 25);
  MessageRecord r = decodeMessageHeader(reinterpret_cast<const std::uint8_t*>(m.data()), 2);
  EXPECT_EQ("BOB", r.receiver);
  // A field of nothing but zero bytes reads as an empty string.
  EXPECT_EQ("", r.subject);
  // The ordinary blank padding has to be removed just the same.
  EXPECT_EQ("ALL", decodeMessageHeader(reinterpret_cast<const std::uint8_t*>(message(1).data()), 2).receiver);
}

// Runs checkMessageBase over bases that have an .NDX and no .IDX. A row gives the bytes of both
// files and the errors and warnings expected, in order; an empty list means that no finding of
// that kind may appear.
TEST(Inspect, CheckFindings) {
  // Five records of 72 bytes are 360 bytes of text, so the header announces 1 + 3 = 4 blocks. The
  // cut at 256 leaves the header and one text block, which ends 56 bytes into the second record.
  std::string extendedCut = message(2, testing::extendedRecord("TO", "X") + testing::extendedRecord("ROUTE", "A") +
                                           testing::extendedRecord("ROUTE", "B") + testing::extendedRecord("ROUTE", "C") +
                                           testing::extendedRecord("ROUTE", "D"))
                                .substr(0, 256);
  // Announces a TO record, so the message counts as one with extended headers although most of
  // them are cut away.
  extendedCut[126] = 0x01;
  // Most rows vary three two-block messages at blocks 2, 4 and 6. In "board" the low number is 10,
  // so slot 1 belongs to message 11, and its entry is -4 because that message is killed. The rows
  // that are cut short take a 300-character text, which announces 4 blocks, and keep 256 bytes,
  // which is 2 blocks. In "zeros, then more" the announced messages end after 128 + 256 = 384
  // bytes, the length named in the warning.
  const struct {
    const char* name;
    std::string base, index;
    std::vector<std::string> errors, warnings;
  } cases[] = {
      {"clean", baseHeader(3, 1, 3) + message(1) + message(2) + message(3), index({2, 4, 6}), {}, {}},
      // A low number above 1, a gap, a killed message and an index the board
      // allocated with room to spare.
      {"board", baseHeader(12, 10, 2) + message(10) + message(11, "x", 0, 0xE2) + message(12),
       index({2, -4, 6, 0, 0, 0}), {}, {}},
      {"gap", baseHeader(5, 1, 2) + message(1) + message(5), index({2, 0, 0, 0, 4}), {}, {}},
      {"partial block", baseHeader(1, 1, 1) + message(1) + "xx", index({2}),
       {"not a whole number of 128-byte blocks", "partial block of 2 bytes"}, {}},
      {"wrong target", baseHeader(2, 1, 2) + message(1) + message(2), index({2, 2}),
       {"index entry of message 2 (block 2): points at message 1"}, {}},
      {"text block", baseHeader(1, 1, 1) + message(1), index({3}),
       {"index entry of message 1 (block 3): no message header at that block"}, {}},
      {"above high", baseHeader(1, 1, 1) + message(3) + message(1), index({4}),
       {"message 3 at block 2: numbered above the header's high number 1"}, {}},
      // A whole message behind high, indexed, and no commit record: what a
      // header set back over it leaves too.
      {"behind high", baseHeader(1, 1, 1) + message(1) + message(2), index({2, 4}),
       {"message 2 lies whole behind the header's high number 1, each with its index entry, and no commit "
        "record explains them"}, {}},
      {"cut short", baseHeader(1, 1, 1) + message(1) + message(2, std::string(300, 'x')).substr(0, 256),
       index({2, 4}), {},
       {"block 4: message 2 of 4 blocks runs past the end of the file (a posting interrupted in the middle"}},
      // A torn append whose first blocks never reached the disk: zeros, and
      // blocks of the same commit behind them. The next posting cuts it.
      {"zeros, then more", baseHeader(1, 1, 1) + message(1) + std::string(128, '\0') + message(3), index({2}), {},
       {"block 4: a block count of 0, a block of zeros (a posting interrupted before its blocks reached the disk): "
        "the next posting cuts the base back to 384 bytes, where the announced messages end"}},
      {"cut short, not the next number", baseHeader(1, 1, 1) + message(1) + message(3, std::string(300, 'x')).substr(0, 256),
       index({2}), {"block 4: message 3 of 4 blocks runs past the end of the file"}, {}},
      {"not active", baseHeader(1, 1, 0) + message(1, "x", 0, 0x20), index({2}),
       {"message 1 at block 2: not an active message header"}, {}},
      // The header's active count against the active messages: raised, or
      // a killed message still counted.
      {"active count raised", baseHeader(3, 1, 4) + message(1) + message(2) + message(3), index({2, 4, 6}),
       {"the header's active count 4 is not the 3 active messages numbered 1 to 3"}, {}},
      {"killed and counted", baseHeader(2, 1, 2) + message(1) + message(2, "x", 0, 0xE2), index({2, -4}),
       {"the header's active count 2 is not the 1 active message numbered 1 to 2"}, {}},
      // Header numbers that are not whole (3.5, 1.5) or are negative, which
      // the writer refuses.
      {"high not whole", baseHeader(3, 1, 3).replace(0, 4, "\x00\x00\x60\x82", 4) + message(1) + message(2) + message(3),
       index({2, 4, 6}), {"the header's high number (bytes 0-3: 00 00 60 82) is not a whole number of 0 or more"}, {}},
      {"low not whole", baseHeader(3, 1, 3).replace(4, 4, "\x00\x00\x40\x81", 4) + message(1) + message(2) + message(3),
       index({2, 4, 6}), {"the header's low number (bytes 4-7: 00 00 40 81) is not a whole number of 0 or more"}, {}},
      {"active negative", baseHeader(1, 1, 1).replace(8, 4, "\x00\x00\x80\x81", 4) + message(1), index({2}),
       {"the header's active count (bytes 8-11: 00 00 80 81) is not a whole number of 0 or more"}, {}},
      // What the writer refuses before it numbers a new message high + 1:
      // a low number above that, or the slot it takes leading to a message
      // the header announces.
      {"low above the next number", baseHeader(2, 6, 0) + message(1) + message(2), index({2, 4}),
       {"the header's low number 6 is above the number 3 the next message takes: the next posting refuses the base"},
       {}},
      {"next slot taken", baseHeader(3, 1, 3) + message(1) + message(2) + message(3), index({2, 4, 6, 4}),
       {"the .NDX entry in the slot of message 4, above the high number (block 4), leads to message 2, which the header "
        "announces: the next posting refuses the base"},
       {}},
      {"slot further up taken", baseHeader(3, 1, 3) + message(1) + message(2) + message(3), index({2, 4, 6, 0, 2, -4}),
       {"the .NDX entry in the slot of message 5, above the high number (block 2), leads to message 1, which the header "
        "announces (and 1 slot more above it): a posting that numbers a message 5 ends there with 4"},
       {}},
      {"next slot, a message above high", baseHeader(2, 1, 2) + message(1) + message(2) + message(5), index({2, 4, 6}),
       {"message 5 at block 6: numbered above the header's high number 2"}, {}},
      {"past the end", baseHeader(1, 1, 1) + message(1, "x", 5), index({2}),
       {"block 2: message 1 of 5 blocks runs past the end of the file", "no message header at that block"}, {}},
      {"block count 0", baseHeader(1, 1, 1) + message(1, "x", 0).replace(9, 1, 1, '\0'), index({2}),
       {"block 2: a block count of 0", "no message header at that block"}, {}},
      {"twice", baseHeader(2, 1, 2) + message(1) + message(1), index({2}),
       {"message 1 occurs twice"}, {}},
      // A posting stopped before its header rewrite, or in the middle of its
      // write, then another writer's message of the same number behind it.
      {"left behind", baseHeader(2, 1, 2) + message(1) + message(2) + message(2), index({2, 6}), {},
       {"message 2 at block 4: not reachable from the index, which reaches message 2 at block 6 "
        "(a posting interrupted before the header rewrite)"}},
      {"left behind, cut short", baseHeader(3, 1, 3) + message(1) + message(2, std::string(300, 'x')).substr(0, 256) +
           message(2) + message(3), index({2, 6, 8}), {},
       {"message 2 at block 4: 2 of its 4 blocks, not reachable from the index, which reaches message 2 "
        "at block 6 (a posting interrupted in the middle of its write)"}},
      // Its extended headers cut with it: the warning above says it all.
      {"left behind, cut short inside its extended headers",
       baseHeader(3, 1, 3) + message(1) + extendedCut + message(2) + message(3), index({2, 6, 8}), {},
       {"message 2 at block 4: 2 of its 4 blocks, not reachable from the index, which reaches message 2 "
        "at block 6 (a posting interrupted in the middle of its write)"}},
      {"left behind twice", baseHeader(2, 1, 2) + message(1) + message(2) + message(2) + message(2), index({2, 8}), {},
       {"message 2 at block 4: not reachable", "message 2 at block 6: not reachable"}},
      // The index reaches both, or the later one is not the one it reaches.
      {"twice, both reached", baseHeader(3, 1, 3) + message(1) + message(2) + message(2), index({2, 4, 6}),
       {"message 2 occurs twice", "index entry of message 3 (block 6): points at message 2"}, {}},
      {"twice, the first reached", baseHeader(2, 1, 2) + message(1) + message(2) + message(2), index({2, 4}),
       {"message 2 occurs twice"}, {}},
      {"twice, the first killed", baseHeader(3, 1, 3) + message(1) + message(2) + message(2), index({2, 6, -4}),
       {"message 2 occurs twice", "index entry of message 3 (block -4): points at message 2"}, {}},
      {"cut short, reached", baseHeader(3, 1, 3) + message(1) + message(2, std::string(300, 'x')).substr(0, 256) +
           message(2), index({2, 6, -4}),
       {"message 2 at block 4: its blocks overlap message 2 at block 6", "message 2 occurs twice",
        "index entry of message 3 (block -4): points at message 2"}, {}},
      {"cut short by another number", baseHeader(3, 1, 3) + message(1) + message(2, std::string(300, 'x')).substr(0, 256) +
           message(3), index({2, 4, 6}),
       {"index entry of message 3 (block 6): no message header at that block"}, {}},
      {"torn index", baseHeader(1, 1, 1) + message(1), index({2}) + "ab",
       {"the index is not a whole number of 4-byte entries"}, {}},
  };
  for (const auto& c : cases) {
    // A fresh directory per row, so an index file from the row before cannot be picked up.
    ScratchDir dir;
    // The index goes under the same name with .NDX added, which is where the reader looks for it
    // from the path of the base.
    std::string path = dir.write("BASE", c.base);
    dir.write("BASE.NDX", c.index);
    BaseSummary summary;
    std::vector<MessageRecord> messages;
    std::string error;
    ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << c.name << error;
    std::vector<CheckFinding> findings = checkMessageBase(summary, messages);
    std::vector<std::string> errors, warnings;
    // Splits the findings by kind but keeps their order within each kind, which the comparison by
    // position below depends on.
    for (const auto& f : findings) (f.warning ? warnings : errors).push_back(f.text);
    // These have to be ASSERTs: the loops below index the expected lists by the number of actual
    // findings, and a row with more findings than expected would read past the end.
    ASSERT_EQ(c.errors.size(), errors.size()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(c.warnings.size(), warnings.size()) << c.name;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      // The expected text may be any part of the finding, so a row can leave out a long ending.
      EXPECT_NE(std::string::npos, errors[i].find(c.errors[i])) << c.name << ": " << errors[i];
    }
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(std::string::npos, warnings[i].find(c.warnings[i])) << c.name << ": " << warnings[i];
    }
  }
}

// The .IDX records of messages made by message(), the first at block 2.
std::string idxOf(std::initializer_list<std::string> messages) {
  std::string out;
  // Block 1 is the base header, so the first message is at block 2. The block then advances by the
  // message's real size, 256 / 128 = 2 for a short text, and not by the count in its header.
  std::int32_t block = 2;
  for (const std::string& m : messages) {
    std::uint8_t record[64];
    // Uses the same idxRecordOfMessage that the check takes its expected record from, so an
    // unpatched record has to match. For a killed message the offset comes out negative.
    encodeIdxRecord(idxRecordOfMessage(reinterpret_cast<const std::uint8_t*>(m.data()), block), record);
    out.append(reinterpret_cast<char*>(record), sizeof record);
    block += static_cast<std::int32_t>(m.size() / 128);
  }
  return out;
}

// Overwrites bytes in place and leaves the length as it was. A value with zero bytes in it has to
// be passed as a std::string with an explicit length, because a plain literal would end at the
// first zero.
std::string patched(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

// Runs the checks with an .IDX, an .NDX, both or neither. The rows name their index files by a key
// into the map below, so one damaged index can serve several rows, and a null key leaves the file
// out.
TEST(Inspect, IndexFindings) {
  const std::string m1 = message(1), m2 = message(2), m3 = message(3);
  const std::string base3 = baseHeader(3, 1, 3) + m1 + m2 + m3;
  // Goes second in bases whose low number is 10, so its slot is 1, its block 4 and its offset
  // -384.
  const std::string killed = message(11, "x", 0, 0xE2);
  const char* none = nullptr;
  // Offsets in the expected texts follow from the blocks: blocks 2, 4 and 6 give (2 - 1) * 128 =
  // 128, then 384 and 640. In "disagree" one zeroed record and one wrong offset give four errors,
  // since the passes over messages, records and both indexes each report what they see.
  const struct {
    const char* name;
    std::string base;
    const char *ndx, *idx;  // null: the file does not exist
    std::vector<std::string> errors, warnings;
  } cases[] = {
      {"both", base3, "ndx", "idx", {}, {}},
      {"idx only", base3, none, "idx", {}, {}},
      {"neither", base3, none, none, {"no index: neither the .NDX nor the .IDX file exists"}, {}},
      {"receiver", base3, none, "receiver",
       {".IDX record of message 2 (offset 384): the receiver is not the message header's"}, {}},
      {"sender", base3, none, "sender", {"(offset 640): the sender is not the message header's"}, {}},
      {"status", base3, none, "status", {"(offset 128): the status byte is not the message header's"}, {}},
      {"date", base3, none, "date",
       {".IDX record of message 1 (offset 128): day 45386 (04-05-24) is not the header's date 01-02-03 (day 37622)"}, {}},
      {"number", base3, none, "number", {".IDX record of message 3 (offset 640): holds the number 9"}, {}},
      {"points elsewhere", base3, none, "elsewhere",
       {"message 2 at block 4: no .IDX record", ".IDX record of message 3 (offset 384): points at message 2"}, {}},
      {"not a block", base3, none, "unaligned",
       {".IDX record of message 1 (offset 129): not at a block boundary"}, {}},
      {"short", base3, none, "idx short",
       {"the .IDX holds no record in the slot of the high number 3 (2 records from the low number 1): the next posting "
        "refuses the base",
        "message 3 at block 6: no .IDX record"},
       {}},
      {"torn", base3, none, "torn", {"the .IDX is not a whole number of 64-byte records (224 bytes)"}, {}},
      {"beyond high", base3, none, "beyond", {}, {"the .IDX holds 1 record beyond the high message number 3"}},
      {"beyond high, another number", base3, none, "beyond, another number",
       {"the .IDX record in the slot of message 4, above the high number, holds the number 7: the next posting refuses "
        "the base"},
       {"the .IDX holds 1 record beyond the high message number 3"}},
      {"no ndx entry", base3, "short", "idx",
       {"message 3 at block 6: no .NDX entry", "message 3: the .NDX entry (block 0) and the .IDX record (offset 640) disagree"}, {}},
      {"disagree", base3, "ndx", "elsewhere",
       {"message 2 at block 4: no .IDX record", ".IDX record of message 3 (offset 384): points at message 2",
        "message 2: the .NDX entry (block 4) and the .IDX record (offset 0) disagree",
        "message 3: the .NDX entry (block 6) and the .IDX record (offset 384) disagree"}, {}},
      {"killed, low 10", baseHeader(12, 10, 2) + message(10) + killed + message(12), "killed", "killed", {}, {}},
      // The board would list it still: an error.
      {"killed, positive entries", baseHeader(12, 10, 2) + message(10) + killed + message(12), "unkilled",
       "unkilled", {"message 11 at block 4: killed, but its .NDX entry is positive",
                    "message 11 at block 4: killed, but its .IDX offset is positive"}, {}},
      {"negative, not killed", base3, "negative", "negative", {},
       {"message 2 at block 4: its .NDX entry is negative (killed), but the message is not",
        "message 2 at block 4: its .IDX offset is negative (killed), but the message is not"}},
  };
  // A patch position is 64 times the record plus the place in it: offset at 0, number at 4,
  // receiver at 8, sender at 33, status at 58 and day at 59. The numbers are stored low byte
  // first, so 4A B1 is day 45386, 81 makes offset 128 into 129, 80 01 00 00 is 384 and 80 FE FF FF
  // is -384. "elsewhere" empties the second record and points the third at block 4, where message
  // 2 is.
  const std::map<std::string, std::string> files = {
      {"ndx", index({2, 4, 6})},
      {"idx", idxOf({m1, m2, m3})},
      {"receiver", patched(idxOf({m1, m2, m3}), 64 + 8, "BOB")},
      {"sender", patched(idxOf({m1, m2, m3}), 128 + 33, "BOB")},
      {"status", patched(idxOf({m1, m2, m3}), 58, "%")},
      {"date", patched(idxOf({m1, m2, m3}), 59, "\x4A\xB1")},
      {"number", patched(idxOf({m1, m2, m3}), 128 + 4, "\x09")},
      {"elsewhere", idxOf({m1, m2, m3}).replace(64, 64, std::string(64, '\0')).replace(128, 4, "\x80\x01\0\0", 4)},
      {"unaligned", patched(idxOf({m1, m2, m3}), 0, "\x81")},
      {"short", index({2, 4})},
      {"idx short", idxOf({m1, m2})},
      {"torn", idxOf({m1, m2, m3}) + std::string(32, '\0')},
      {"beyond", idxOf({m1, m2, m3, message(4)})},
      {"beyond, another number", idxOf({m1, m2, m3, message(7)})},
      {"killed", index({2, -4, 6}) + idxOf({message(10), killed, message(12)})},
      {"unkilled", index({2, 4, 6}) + patched(idxOf({message(10), killed, message(12)}), 64, std::string("\x80\x01\0\0", 4))},
      {"negative", index({2, -4, 6}) + patched(idxOf({m1, m2, m3}), 64, std::string("\x80\xFE\xFF\xFF", 4))},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string path = dir.write("BASE", c.base);
    // "killed", "unkilled" and "negative" hold both indexes: 12 bytes of
    // .NDX, then the .IDX.
    auto content = [&](const char* key, bool ndx) {
      // at() throws for a key that is not in the map, so a mistyped row fails instead of running
      // with an empty file.
      std::string bytes = files.at(key);
      // The key is made a std::string because == on two char pointers would compare addresses.
      bool both = std::string(key) == "killed" || std::string(key) == "unkilled" || std::string(key) == "negative";
      if (!both) return bytes;
      // Three entries of 4 bytes are the 12 bytes of the .NDX part.
      return ndx ? bytes.substr(0, 12) : bytes.substr(12);
    };
    if (c.ndx) dir.write("BASE.NDX", content(c.ndx, true));
    // Found as the board's DOS programs would find it, in any case.
    if (c.idx) dir.write("BASE.idx", content(c.idx, false));
    BaseSummary summary;
    std::vector<MessageRecord> messages;
    std::string error;
    ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << c.name << error;
    // Shows that the lower-case name was found, and that a row without the file is not taken to
    // have one.
    EXPECT_EQ(c.idx != nullptr, summary.idxPresent) << c.name;
    std::vector<std::string> errors, warnings;
    for (const auto& f : checkMessageBase(summary, messages)) (f.warning ? warnings : errors).push_back(f.text);
    // EXPECT lets the remaining rows run after a wrong count, so the loops below are bounded by
    // both lists.
    EXPECT_EQ(c.errors.size(), errors.size()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(c.warnings.size(), warnings.size()) << c.name << ": " << (warnings.empty() ? "" : warnings[0]);
    for (std::size_t i = 0; i < errors.size() && i < c.errors.size(); ++i) {
      EXPECT_NE(std::string::npos, errors[i].find(c.errors[i])) << c.name << ": " << errors[i];
    }
    for (std::size_t i = 0; i < warnings.size() && i < c.warnings.size(); ++i) {
      EXPECT_NE(std::string::npos, warnings[i].find(c.warnings[i])) << c.name << ": " << warnings[i];
    }
  }
}

// Extended headers laid out by hand, read back through the base reader:
// the records, the long values joined as the board joins them, the text
// without the records, and what show and list make of them.
TEST(Inspect, ExtendedHeadersOfAHandMadeBase) {
  using testing::extendedRecord;
  using testing::HandMessage;
  // 59 characters, so that with one blank behind it the text fills the 60 characters of a record.
  // The row with TO2 needs this to show that the last blank is kept when the two parts are joined.
  const std::string first59 = "A RECEIVER WHOSE NAME FILLS THE WHOLE FIRST RECORD OF SIXTY";
  ASSERT_EQ(59u, first59.size());
  // A row holds the message to build and what reading it should give: the shown values, the text
  // without its records, the functions in stored order and whether a record is cut. Byte 126
  // announces TO with 0x01, FROM with 0x02 and SUBJECT with 0x04. The last row has a single text
  // block of 128 bytes; after the first 72-byte record 56 bytes remain, so the FROM record is cut
  // and its value is not used.
  const struct {
    const char* label;
    HandMessage message;
    std::string receiver, sender, subject;  // as the board shows them
    std::string body;
    std::vector<std::string> functions;
    bool truncated;
  } cases[] = {
      {"long TO, blank field",
       {1, ' ', "", "SYSOP", "Hi", "10:00", 0x01, extendedRecord("TO", "A RECEIVER WHOSE NAME RUNS PAST 25") + "Hi\xE3"},
       "A RECEIVER WHOSE NAME RUNS PAST 25", "SYSOP", "Hi", "Hi\xE3", {"TO"}, false},
      // The example of HEADERS.DOC.
      {"long TO and FROM, fields kept",
       {2, ' ', "ACCOUNT NAME", "ACCOUNT NAME", "Hi", "10:00", 0x03,
        extendedRecord("TO", "A very long name can be used here") +
            extendedRecord("FROM", "From another long named user") + "x\xE3"},
       "A very long name can be used here, ACCOUNT NAME", "From another long named user, ACCOUNT NAME", "Hi",
       "x\xE3", {"TO", "FROM"}, false},
      // The second 60 characters follow the first 60, its last blank too.
      {"TO and TO2, FROM and FROM2",
       {3, '*', "", "", "Hi", "10:00", 0x03,
        extendedRecord("TO", first59 + " ") + extendedRecord("TO2", "AND ON") + extendedRecord("FROM", "F") +
            extendedRecord("FROM2", "TWO")},
       first59 + " AND ON", "F" + std::string(59, ' ') + "TWO", "Hi", "", {"TO", "TO2", "FROM", "FROM2"}, false},
      {"SUBJECT instead of the field",
       {4, ' ', "ALL", "SYSOP", "A very long subject - mix", "10:00", 0x04,
        extendedRecord("SUBJECT", "A very long subject - mixed case is possible throughout") + "Body\xE3"},
       "ALL", "SYSOP", "A very long subject - mixed case is possible throughout", "Body\xE3", {"SUBJECT"}, false},
      // Kept in the list of records, used for nothing.
      {"functions the board does not show",
       {5, ' ', "ALL", "SYSOP", "Hi", "10:00", 0x40,
        extendedRecord("REQRR", "Caller has requested a Return Receipt") + extendedRecord("PACKOUT", "12/31/24") +
            extendedRecord("GIF", "PICTURE.GIF") + "Text\xE3"},
       "ALL", "SYSOP", "Hi", "Text\xE3", {"REQRR", "PACKOUT", "GIF"}, false},
      // The board reads no record and shows them as text.
      {"records, byte 126 zero",
       {6, ' ', "ALL", "SYSOP", "Hi", "10:00", 0, extendedRecord("TO", "LONG") + "Text\xE3"}, "ALL", "SYSOP", "Hi",
       extendedRecord("TO", "LONG") + "Text\xE3", {"TO"}, false},
      {"none, byte 126 blank", {7, ' ', "ALL", "SYSOP", "Hi", "10:00", 0x20, "Plain\xE3"}, "ALL", "SYSOP", "Hi",
       "Plain\xE3", {}, false},
      {"FF without 40", {8, ' ', "ALL", "SYSOP", "Hi", "10:00", 0, "\xFF\x41x\xE3"}, "ALL", "SYSOP", "Hi",
       "\xFF\x41x\xE3", {}, false},
      // The block count takes in one block: the second record is cut at
      // byte 56 of its 72, and nothing of it is text.
      {"cut short by the blocks",
       {9, ' ', "", "SYSOP", "Hi", "10:00", 0x03, extendedRecord("TO", "LONG") + extendedRecord("FROM", "X"), 2, 1},
       "LONG", "SYSOP", "Hi", "", {"TO"}, true},
  };
  // The rows go into one base in table order, so read[i] belongs to cases[i], and a record that
  // ran on into the next message would spoil that one's result too.
  std::vector<HandMessage> messages;
  for (const auto& c : cases) messages.push_back(c.message);
  testing::HandBase files = testing::handBase(messages);
  ScratchDir dir;
  std::string path = dir.write("BASE", files.base);
  dir.write("BASE.NDX", files.ndx);
  BaseSummary summary;
  std::vector<MessageRecord> read;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &read, &error)) << error;
  // Ends the test on a wrong count, since the loop uses the same index for both lists.
  ASSERT_EQ(messages.size(), read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const auto& c = cases[i];
    const MessageRecord& m = read[i];
    EXPECT_EQ(c.message.extendedStatus, m.extendedStatus) << c.label;
    // The shown value is more than the long one: in the second row the header field is still
    // filled, and it follows the long name after a comma.
    EXPECT_EQ(c.receiver, shownReceiver(m)) << c.label;
    EXPECT_EQ(c.sender, shownSender(m)) << c.label;
    EXPECT_EQ(c.subject, shownSubject(m)) << c.label;
    EXPECT_EQ(c.body, m.body()) << c.label;
    EXPECT_EQ(c.truncated, m.extendedRead.truncated) << c.label;
    EXPECT_FALSE(m.extendedRunsOn) << c.label;
    // Collects the functions so that one comparison covers number, names and order, including
    // records the board does not use for display.
    std::vector<std::string> functions;
    for (const ExtendedRecord& r : m.extended) {
      functions.push_back(r.function);
      EXPECT_TRUE(r.wellFormed) << c.label;
      EXPECT_EQ('N', r.status) << c.label;
    }
    EXPECT_EQ(c.functions, functions) << c.label;
    // show prints the text without the records the board reads.
    std::string shown = formatMessage(m);
    // True for the row whose byte 126 is zero: there the record is part of the text, so its first
    // two bytes, FF 40, have to appear in the display. In the other rows they must not.
    bool recordsAsText = c.body.compare(0, 2, "\xFF\x40") == 0;
    EXPECT_EQ(recordsAsText, shown.find("\xFF\x40") != std::string::npos) << c.label;
    // The newline behind the name shows that the full display prints the whole value, unlike the
    // list, which cuts it to its column.
    EXPECT_NE(std::string::npos, shown.find("To:        " + c.receiver + "\n")) << c.label;
  }
  // The long fields hold what came from records the message announces; a message without such a
  // record leaves them empty and the header field is used.
  EXPECT_EQ("A RECEIVER WHOSE NAME RUNS PAST 25", read[0].longReceiver);
  EXPECT_EQ("", read[0].longSender);
  EXPECT_EQ("", read[3].longReceiver);
  // This message does contain a TO record, but byte 126 is zero, so the record is listed and its
  // value is not taken over.
  EXPECT_EQ("", read[5].longReceiver);
  EXPECT_EQ("Caller has requested a Return Receipt", std::string(read[4].extended[0].text));
  EXPECT_EQ("12/31/24", std::string(read[4].extended[1].text));
  // The list's columns take the shown values as far as they go.
  EXPECT_EQ("     4 04-05-24 10:00 ALL             SYSOP           A very long subject -\n",
            formatListLine(read[3]));
  // Both long names are cut to 15 characters, which also drops the account names that follow them
  // in the full value.
  EXPECT_EQ("     2 04-05-24 10:00 A very long nam From another lo Hi\n", formatListLine(read[1]));
}

// Separates what stops the reader from what it accepts: a missing file or one without a full
// header fails with a message, while a missing index does not.
TEST(Inspect, UnreadableBases) {
  ScratchDir dir;
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  EXPECT_FALSE(readMessageBase(dir.file("NONE"), &summary, &messages, &error));
  // The error has to name the file, so a user can tell which path was wrong.
  EXPECT_NE(std::string::npos, error.find("NONE"));
  EXPECT_FALSE(readMessageBase(dir.write("SHORT", "abc"), &summary, &messages, &error));
  EXPECT_NE(std::string::npos, error.find("shorter than its 128-byte header"));
  // No index reads as an empty one.
  EXPECT_TRUE(readMessageBase(dir.write("LONE", baseHeader(0, 1, 0)), &summary, &messages, &error));
  // The reader returns success with no entries here; reporting that neither index exists is left
  // to checkIndexes.
  EXPECT_TRUE(summary.index.empty());
}

}  // namespace
}  // namespace velmora
