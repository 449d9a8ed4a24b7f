// PCBoard 15.x extended headers end to end: velmora-base show, list, --json
// and check run on bases laid out by hand from the board's documentation
// (the board's own base has none).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_base.h"
#include "platform/charset.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// The base of `messages` in `dir` with both indexes; returns its path.
std::string writeHandBase(const ScratchDir& dir, const std::vector<HandMessage>& messages) {
  HandBase files = handBase(messages);
  dir.write("MSGS.NDX", files.ndx);
  dir.write("MSGS.IDX", files.idx);
  return dir.write("MSGS", files.base);
}

const std::string kFirst59 = "A RECEIVER WHOSE NAME FILLS THE WHOLE FIRST RECORD OF SIXTY";

// A private message with a long receiver (its field blank, the second part
// in TO2 after a blank), a long sender beside its field, a long subject,
// a return receipt, a pack-out date and a function the board does not
// know; then a plain one whose byte 126 is a blank.
std::vector<HandMessage> boardsMessages() {
  HandMessage longOne;
  longOne.status = '*';
  longOne.receiver = "";
  longOne.subject = "A subject that runs well ";
  longOne.time = "21:05";
  longOne.extendedStatus = 0x47;
  longOne.text = extendedRecord("TO", kFirst59 + " ") + extendedRecord("TO2", "THE SECOND HALF") +
                 extendedRecord("FROM", "THE SYSOP OF THE NIGHT OWL BOARD IN Z\x81RICH") +
                 extendedRecord("SUBJECT", "A subject that runs well past twenty-five characters") +
                 extendedRecord("REQRR", "Caller has requested a Return Receipt") +
                 extendedRecord("PACKOUT", "12/31/24") + extendedRecord("GIF", "PICTURE.GIF") + "Hello\xE3World\xE3";
  HandMessage plain;
  plain.number = 2;
  plain.subject = "Plain";
  plain.extendedStatus = ' ';
  plain.text = "Plain text\xE3";
  return {longOne, plain};
}

TEST(ExtendedHeaders, ShowListAndJsonAsTheBoardShowsThem) {
  ScratchDir dir;
  std::string path = writeHandBase(dir, boardsMessages());
  const std::string longTo = kFirst59 + " THE SECOND HALF";
  const std::string records =
      "Extended:  byte 126 0x47 (TO, FROM, SUBJECT, REQRR/ACKRR), 7 records\n"
      "  TO      [N] " + kFirst59 + "\n"
      "  TO2     [N] THE SECOND HALF\n"
      "  FROM    [N] THE SYSOP OF THE NIGHT OWL BOARD IN Z\x81RICH\n"
      "  SUBJECT [N] A subject that runs well past twenty-five characters\n"
      "  REQRR   [N] Caller has requested a Return Receipt\n"
      "  PACKOUT [N] 12/31/24\n"
      "  GIF     [N] PICTURE.GIF\n";
  const std::string shownOne =
      "Message:   1 (block 2, 6 blocks)\n"
      "Status:    [*] private\n"
      "Date:      04-05-24 21:05\n"
      "To:        " + longTo + "\n"
      "From:      THE SYSOP OF THE NIGHT OWL BOARD IN Z\x81RICH, SYSOP\n"
      "Subject:   A subject that runs well past twenty-five characters\n"
      "Echo:      no\n" + records +
      "\n"
      "Hello\n"
      "World\n";
  const std::string shownTwo =
      "Message:   2 (block 8, 2 blocks)\n"
      "Status:    [ ] public\n"
      "Date:      04-05-24 12:00\n"
      "To:        ALL\n"
      "From:      SYSOP\n"
      "Subject:   Plain\n"
      "Echo:      no\n"
      "\n"
      "Plain text\n";
  const std::string listed =
      "NUMBER DATE     TIME  TO              FROM            SUBJECT               FLG\n"
      "     1 04-05-24 21:05 A RECEIVER WHOS THE SYSOP OF TH A subject that runs w *\n"
      "     2 04-05-24 12:00 ALL             SYSOP           Plain\n";
  const std::string jsonOne =
      "{\"base\":\"" + path + "\",\"number\":1,\"block\":2,\"receiver\":\"" + longTo +
      "\",\"sender\":\"THE SYSOP OF THE NIGHT OWL BOARD IN Z\xC3\xBCRICH\","
      "\"subject\":\"A subject that runs well past twenty-five characters\",\"date\":\"04-05-24\",\"time\":\"21:05\","
      "\"receiverOnly\":true,\"echo\":false,\"status\":\"*\",\"killed\":false,\"reference\":0,\"bytes\":516,"
      "\"headerReceiver\":\"\",\"headerSender\":\"SYSOP\",\"headerSubject\":\"A subject that runs well\","
      "\"extendedStatus\":71,\"extended\":["
      "{\"function\":\"TO\",\"text\":\"" + kFirst59 + "\",\"status\":\"N\"},"
      "{\"function\":\"TO2\",\"text\":\"THE SECOND HALF\",\"status\":\"N\"},"
      "{\"function\":\"FROM\",\"text\":\"THE SYSOP OF THE NIGHT OWL BOARD IN Z\xC3\xBCRICH\",\"status\":\"N\"},"
      "{\"function\":\"SUBJECT\",\"text\":\"A subject that runs well past twenty-five characters\",\"status\":\"N\"},"
      "{\"function\":\"REQRR\",\"text\":\"Caller has requested a Return Receipt\",\"status\":\"N\"},"
      "{\"function\":\"PACKOUT\",\"text\":\"12/31/24\",\"status\":\"N\"},"
      "{\"function\":\"GIF\",\"text\":\"PICTURE.GIF\",\"status\":\"N\"}]";
  const std::string jsonTwo =
      "{\"base\":\"" + path + "\",\"number\":2,\"block\":8,\"receiver\":\"ALL\",\"sender\":\"SYSOP\","
      "\"subject\":\"Plain\",\"date\":\"04-05-24\",\"time\":\"12:00\",\"receiverOnly\":false,\"echo\":false,"
      "\"status\":\" \",\"killed\":false,\"reference\":0,\"bytes\":11,\"headerReceiver\":\"ALL\","
      "\"headerSender\":\"SYSOP\",\"headerSubject\":\"Plain\",\"extendedStatus\":32,\"extended\":[]";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> env;
  } cases[] = {
      {{"show", path, "1"}, shownOne, {}},
      {{"show", path, "2"}, shownTwo, {}},
      {{"show", path, "1-2"}, shownOne + "\n" + shownTwo, {}},
      {{"list", path}, listed, {}},
      // The long receiver as the name to list, in any case.
      {{"list", path, "--to-name", "a receiver whose name fills the whole first record of sixty the second half"},
       "NUMBER DATE     TIME  TO              FROM            SUBJECT               FLG\n"
       "     1 04-05-24 21:05 A RECEIVER WHOS THE SYSOP OF TH A subject that runs w *\n",
       {}},
      {{"list", path, "--to-name", "ALL"}, "NUMBER DATE     TIME  TO              FROM            SUBJECT               FLG\n"
                                           "     2 04-05-24 12:00 ALL             SYSOP           Plain\n", {}},
      {{"show", path, "1-2", "--json"},
       jsonOne + ",\"text\":\"Hello\\nWorld\\n\"}\n" + jsonTwo + ",\"text\":\"Plain text\\n\"}\n", {}},
      {{"list", path, "--json"}, jsonOne + "}\n" + jsonTwo + "}\n", {}},
      // In a UTF-8 terminal the code page 437 of the records too.
      {{"show", path, "1"}, codePage437TextToUtf8(shownOne), {"LC_ALL=C.UTF-8"}},
      {{"check", path}, path + ": 2 messages, high 2, low 1, active 2: consistent\n", {}},
  };
  for (const auto& c : cases) {
    RunResult r = runBaseTool(c.args, {c.env, "", ""});
    EXPECT_EQ(0, r.exitCode) << c.args[0] << " " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0] << " " << c.args.back();
    EXPECT_EQ("", r.err);
  }
}

// Records behind a byte 126 of 0: the board reads none and shows them as
// text, and so does show, after listing them; the names stay the header's.
TEST(ExtendedHeaders, RecordsByte126DoesNotAnnounceAreText) {
  ScratchDir dir;
  HandMessage m;
  m.text = extendedRecord("TO", "A RECEIVER WHOSE NAME RUNS PAST 25") + "Hi\xE3";
  std::string path = writeHandBase(dir, {m});
  RunResult r = runBaseTool({"show", path, "1", "--raw"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("Message:   1 (block 2, 2 blocks)\n"
            "Status:    [ ] public\n"
            "Date:      04-05-24 12:00\n"
            "To:        ALL\n"
            "From:      SYSOP\n"
            "Subject:   Hello\n"
            "Echo:      no\n"
            "Extended:  byte 126 0x00 (none), 1 record the board shows as text\n"
            "  TO      [N] A RECEIVER WHOSE NAME RUNS PAST 25\n"
            "\n" + m.text.substr(0, 71) + "\n"
            "Hi\n",
            r.out);
  r = runBaseTool({"list", path, "--json"});
  EXPECT_NE(std::string::npos, r.out.find("\"receiver\":\"ALL\",")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\"extendedStatus\":0,\"extended\":[{\"function\":\"TO\",\"text\":\"A RECEIVER WHOSE NAME "
                       "RUNS PAST 25\",\"status\":\"N\"}]}\n"))
      << r.out;
}

// What check says of records that disagree with byte 126 (warnings) and
// of records that break the layout or that the block count leaves out
// (errors), each on a base of its own.
TEST(ExtendedHeaders, CheckReportsEachDisagreementAndBreak) {
  auto one = [](std::uint8_t status, const std::string& text, int blocks = 0, int storedBlocks = 0) {
    HandMessage m;
    m.receiver = "";
    m.extendedStatus = status;
    m.text = text;
    m.blocks = blocks;
    m.storedBlocks = storedBlocks;
    return m;
  };
  HandMessage next;
  next.number = 2;
  next.text = "Next\xE3";
  const std::string to = extendedRecord("TO", "A RECEIVER WHOSE NAME RUNS PAST 25");
  const std::string from = extendedRecord("FROM", "A SENDER WHOSE NAME RUNS PAST 25 TOO");
  const struct {
    const char* label;
    std::vector<HandMessage> messages;
    int exitCode;
    std::vector<std::string> findings;  // every line before the summary
    bool only = true;                   // false: these among others
  } cases[] = {
      {"bits and records agree", {one(0x03, to + from + "Hi\xE3"), next}, 0, {}},
      {"a line end of double-byte systems, status R",
       {one(0x01, extendedRecord("TO", "X", 'R', '\x0D') + "Hi\xE3"), next}, 0, {}},
      {"a bit without its record", {one(0x11, to + "Hi\xE3"), next}, 0,
       {"warning: message 1 at block 2: byte 126 (0x11) announces ATTACH (bit 0x10), but the message has no such "
        "record"}},
      {"a record without its bit", {one(0x01, to + extendedRecord("SUBJECT", "LONG") + "Hi\xE3"), next}, 0,
       {"warning: message 1 at block 2: a SUBJECT record that byte 126 (0x01) does not announce (bit 0x04)"}},
      {"TO2 alone", {one(0x01, extendedRecord("TO2", "THE REST") + "Hi\xE3"), next}, 0,
       {"warning: message 1 at block 2: a TO2 record without the TO record it carries on"}},
      {"records, byte 126 zero", {one(0, to + extendedRecord("PACKOUT", "12/31/24") + "Hi\xE3"), next}, 0,
       {"warning: message 1 at block 2: its text begins with 2 extended headers (TO, PACKOUT), but byte 126 "
        "(0x00) announces none: the board shows them as text"}},
      {"a status other than N or R", {one(0x01, extendedRecord("TO", "X", 'x') + "Hi\xE3"), next}, 0,
       {"warning: message 1 at block 2: extended header 1 (TO): the status x, not N or R"}},
      {"no colon", {one(0x01, "\xFF\x40TO     ;" + to.substr(10) + "Hi\xE3"), next}, 1,
       {"error: message 1 at block 2: extended header 1 (TO): no colon at its byte 9"}},
      {"a wrong line end", {one(0x03, to + from.substr(0, 71) + "x" + "Hi\xE3"), next}, 1,
       {"error: message 1 at block 2: extended header 2 (FROM): its byte 71 is 0x78, not the line end 0xE3 (or "
        "0x0D)"}},
      // One block of text where the two records need two: the second is
      // cut at its byte 56, and the next message's header follows.
      {"cut short by the message's blocks", {one(0x03, to + from, 2, 1), next}, 1,
       {"error: message 1 at block 2: extended header 2 (FROM) is cut short by the end of the message's blocks "
        "(56 of its 72 bytes)"}},
      // The records run on whole into the block the count leaves out, which
      // the walk then takes for a header.
      {"a block count that leaves a record out", {one(0x03, to + from + "Hi\xE3", 2, 2), next}, 1,
       {"error: message 1 at block 2: its block count of 2 does not cover extended header 2 (FROM), which runs on "
        "past the message's last block"},
       false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string path = writeHandBase(dir, c.messages);
    RunResult r = runBaseTool({"check", path});
    EXPECT_EQ(c.exitCode, r.exitCode) << c.label << "\n" << r.out;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(r.out.substr(at, end - at));
    }
    ASSERT_FALSE(lines.empty()) << c.label;
    EXPECT_EQ(0u, lines.back().find(path + ": ")) << c.label;
    lines.pop_back();
    if (c.only) {
      EXPECT_EQ(c.findings, lines) << c.label;
    } else {
      for (const std::string& finding : c.findings) {
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), finding)) << c.label << "\n" << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
