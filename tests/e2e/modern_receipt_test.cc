// Receipts of runs with carbon copies, parts and captures, read back with a
// strict JSON reader; and the two ways a receipt can fail.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modern_support.h"

namespace velmora::testing::modern {
namespace {

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

// A file of two parts with two carbon copies (six messages), then a file of
// one part; a second run appends two captured messages.
TEST(ReceiptE2E, OneLinePerMessagePostedWithCarbonCopiesPartsAndCaptures) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "SUBJECT: Caf\xC3\xA9 news\nCC: Night Owl\nCC: Day Bird\n" +
                                               lines(120));
  std::string note = dir.write("NOTE.TXT", "ECHO:\nPRIVATE:\nDATE: 01-15-91\nTIME: 14:05\nHi\n");
  std::string receipt = dir.file("posted.jsonl");
  RunOptions options{{"VELMORA_RECEIPT=" + receipt, "VELMORA_CHARSET=utf-8"}, "", ""};
  RunResult r = runVelmora({base, news, note}, options);
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.out);

  std::vector<MessageRecord> messages = readCheckedBase(base);
  std::vector<JsonObject> got = jsonLines(readWholeFile(receipt));
  ASSERT_EQ(7u, messages.size());
  ASSERT_EQ(7u, got.size());
  struct Expected {
    const char* receiver;
    int part;
    bool carbonCopy;
  } expected[] = {{"ALL", 1, false},       {"NIGHT OWL", 1, true}, {"DAY BIRD", 1, true},
                  {"ALL", 2, false},       {"NIGHT OWL", 2, true}, {"DAY BIRD", 2, true},
                  {"ALL", 1, false}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const JsonObject& line = got[i];
    const MessageRecord& m = messages[i];
    EXPECT_EQ(15u, line.size());
    EXPECT_EQ(str(base), line.at("base"));
    EXPECT_EQ(num(m.number), line.at("number"));
    EXPECT_EQ(num(m.block), line.at("block"));
    EXPECT_EQ(str(expected[i].receiver), line.at("receiver"));
    EXPECT_EQ(str("SYSOP (VELMORA PROCESS)"), line.at("sender"));
    EXPECT_EQ(str(m.date), line.at("date"));
    EXPECT_EQ(str(m.time), line.at("time"));
    EXPECT_EQ(str("text"), line.at("source"));
    EXPECT_EQ(num(expected[i].part), line.at("part"));
    EXPECT_EQ(expected[i].carbonCopy ? "true" : "false", line.at("carbonCopy"));
    EXPECT_EQ(num(static_cast<long>(m.text.find_last_not_of(' ') + 1)), line.at("bytes"));
    EXPECT_EQ(str(i < 6 ? news : note), line.at("file"));
  }
  // The subject as stored, in UTF-8: é is 0x82 in the base; the part number
  // stands in its last character.
  std::string gap(15, ' ');
  EXPECT_EQ(str("Caf\xC3\xA9 news" + gap + "1"), got[0].at("subject"));
  EXPECT_EQ(str("Caf\xC3\xA9 news" + gap + "2"), got[3].at("subject"));
  EXPECT_EQ("Caf\x82 news" + gap + "2", messages[3].subject);
  EXPECT_EQ(str("TXT: NOTE.TXT"), got[6].at("subject"));
  EXPECT_EQ("false", got[0].at("receiverOnly"));
  EXPECT_EQ("false", got[0].at("echo"));
  EXPECT_EQ("true", got[6].at("receiverOnly"));
  EXPECT_EQ("true", got[6].at("echo"));
  EXPECT_EQ(str("01-15-91"), got[6].at("date"));
  EXPECT_EQ(str("14:05"), got[6].at("time"));
  struct stat info;
  ASSERT_EQ(0, ::stat(receipt.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);

  std::string capture = dir.write("NEWS.CAP",
                                  "Date: 03-10-91 (14:05)\n  To: JOHN DOE\nFrom: JANE ROE, TOWN\n"
                                  "Subj: First\n---\nOne\n"
                                  "Date: 03-11-91 (15:06)\n  To: ALL\nFrom: JANE ROE\n"
                                  "Subj: Second\n---\nTwo\n");
  r = runVelmora({base, "-j", capture}, options);
  ASSERT_EQ(0, r.exitCode) << r.err;
  got = jsonLines(readWholeFile(receipt));
  ASSERT_EQ(9u, got.size());
  for (int i : {7, 8}) {
    EXPECT_EQ(num(i + 1), got[i].at("number"));
    EXPECT_EQ(str("capture"), got[i].at("source"));
    EXPECT_EQ(str(capture), got[i].at("file"));
    EXPECT_EQ(num(i - 6), got[i].at("part"));
    EXPECT_EQ(str("JANE ROE"), got[i].at("sender"));
  }
  EXPECT_EQ(str("JOHN DOE"), got[7].at("receiver"));
  EXPECT_EQ(str("03-11-91"), got[8].at("date"));
}

// In answer mode each record's message names the answer file and the
// record; the caller's name from a UTF-8 answer file is code page 437 in the
// base and UTF-8 again in the receipt.
TEST(ReceiptE2E, AnswerModeNamesTheAnswerFileAndTheRecord) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string answers = dir.write("ANSWER1", "***\nFrom: José Núñez, Town\nQ1? Sí\n"
                                             "***\nFrom: ann\nQ1? No\n");
  std::string receipt = dir.file("posted.jsonl");
  RunResult r = runVelmora({"-q" + answers, base},
                           {{"VELMORA_RECEIPT=" + receipt, "VELMORA_CHARSET=utf-8"}, "", ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(2u, messages.size());
  // é and ñ have capitals in the code page, ú has none.
  EXPECT_EQ("JOS\x90 N\xA3\xA5" "EZ", messages[0].sender);
  std::vector<JsonObject> got = jsonLines(readWholeFile(receipt));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(str("JOSÉ NúÑEZ"), got[0].at("sender"));
  EXPECT_EQ(str("ANN"), got[1].at("sender"));
  for (int i : {0, 1}) {
    EXPECT_EQ(str("answer"), got[i].at("source"));
    EXPECT_EQ(str(answers), got[i].at("file"));
    EXPECT_EQ(num(i + 1), got[i].at("part"));
    EXPECT_EQ(str("SQ: ANSWER1"), got[i].at("subject"));
  }
}

// A receipt that cannot be opened stops the run before anything is posted;
// one that cannot be written stops it with code 13 after the commit whose
// line failed: the two messages, committed together before their lines are
// written, are in the base.
TEST(ReceiptE2E, AReceiptThatFailsEndsTheRun) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string before = baseBytes(base);
  std::string a = dir.write("A.TXT", "One\n");
  std::string b = dir.write("B.TXT", "Two\n");
  std::string missing = dir.file("no/such/posted.jsonl");
  RunResult r = runVelmora({base, a, b}, {{"VELMORA_RECEIPT=" + missing}, "", ""});
  EXPECT_EQ(5, r.exitCode);
  EXPECT_EQ(exitMessage(5, "Error accessing file [VELMORA_RECEIPT=" + missing + "]"), r.err);
  EXPECT_EQ(before, baseBytes(base));

  r = runVelmora({base, a, b}, {{"VELMORA_RECEIPT=/dev/full"}, "", ""});
  EXPECT_EQ(13, r.exitCode);
  EXPECT_EQ(exitMessage(13, "Unexpected DOS Error [VELMORA_RECEIPT=/dev/full: No space left on device]"),
            r.err);
  EXPECT_EQ(2u, readCheckedBase(base).size());
}

}  // namespace
}  // namespace velmora::testing::modern
