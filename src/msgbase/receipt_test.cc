/*
 * Checks the exact text of receipt and plan lines without a message base: each test sets the
 * shared source, then lineFor builds a header in memory and formats it. The tests compare the
 * whole line, its start, single fields or its tail. Since source outlives a test, each one must
 * assign it before calling lineFor.
 */
#include "msgbase/receipt.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msgbase/format.h"
#include "msgbase/message_header.h"
#include "msgbase/mbf.h"

namespace velmora {
namespace {

MessageSource source;

std::string lineFor(bool plan, const char* base, char* receiver, char* sender,
                    const char* subject, bool receiverOnly, bool echo) {
  std::uint8_t header[message_header::kSize];
  buildMessageHeader(header, receiver, sender, subject, "01-15-24", "14:05", receiverOnly, echo);
  // The number goes in after the header is built, as the writer does at its commit.
  longToMbf(1235, header + message_header::kNumber);
  char out[kReceiptLineSize];
  std::size_t n = formatReceiptLine(out, plan, base, header, 4711, 1234, source);
  // Equal lengths show that no zero byte stands inside the line and that the returned length
  // leaves out the terminator.
  EXPECT_EQ(std::strlen(out), n);
  return std::string(out, n);
}

TEST(Receipt, LineNamesTheMessageAsStored) {
  char receiver[] = "ALL";
  char sender[] = "SYSOP (VELMORA PROCESS)";
  source = MessageSource{"text", "NEWS.TXT", 2, true};
  // The blanks inside the subject stay; only those that fill the field behind it are dropped.
  EXPECT_EQ(
      "{\"base\":\"/srv/pcb/MSGS\",\"number\":1235,\"block\":4711,\"receiver\":\"ALL\","
      "\"sender\":\"SYSOP (VELMORA PROCESS)\",\"subject\":\"TXT: NEWS.TXT          2\","
      "\"date\":\"01-15-24\",\"time\":\"14:05\",\"receiverOnly\":false,\"echo\":true,"
      "\"source\":\"text\",\"file\":\"NEWS.TXT\",\"part\":2,\"carbonCopy\":true,"
      "\"bytes\":1234}\n",
      lineFor(false, "/srv/pcb/MSGS", receiver, sender, "TXT: NEWS.TXT          2", false, true));
  char plainReceiver[] = "ALL";
  char plainSender[] = "ME";
  EXPECT_EQ(0u, lineFor(true, "M", plainReceiver, plainSender, "S", true, false)
                    .find("{\"dryRun\":true,\"base\":\"M\",\"number\":1235,"));
}

// Names are code page 437: é (0x82) and ═ (0xCD) arrive in UTF-8, quotes,
// backslashes and control bytes escaped. A path keeps its UTF-8 and reads
// any other byte as code page 437.
TEST(Receipt, StringsAreValidJsonInUtf8) {
  char receiver[] = "JOS\x90 \"Q\" \\";
  char sender[] = "A\x1B[1mB";
  source = MessageSource{"capture", "caf\xC3\xA9\x82.CAP", 3, false};
  std::string line =
      lineFor(false, "d\xC3\xA9j\xE0", receiver, sender, "\xCD\xCD \x82t\x82", true, false);
  // The pair C3 A9 is valid UTF-8 and stays, while the lone E0 is read as code page 437 alpha and
  // becomes CE B1.
  EXPECT_NE(std::string::npos, line.find("\"base\":\"d\xC3\xA9j\xCE\xB1\""));
  EXPECT_NE(std::string::npos, line.find("\"receiver\":\"JOS\xC3\x89 \\\"Q\\\" \\\\\""));
  // The m of the input arrives as M because names are stored upper-cased; the subject below keeps
  // its lower-case t.
  EXPECT_NE(std::string::npos, line.find("\"sender\":\"A\\u001b[1MB\""));
  EXPECT_NE(std::string::npos, line.find("\"subject\":\"\xE2\x95\x90\xE2\x95\x90 \xC3\xA9t\xC3\xA9\""));
  EXPECT_NE(std::string::npos, line.find("\"receiverOnly\":true,\"echo\":false"));
  EXPECT_NE(std::string::npos,
            line.find("\"source\":\"capture\",\"file\":\"caf\xC3\xA9\xC3\xA9.CAP\",\"part\":3,"
                      "\"carbonCopy\":false"));
}

TEST(Receipt, LongPathsAreCutAndTheLineStaysWhole) {
  std::string base(3 * kMaxReceiptPath, '\x01');
  char receiver[] = "ALL";
  char sender[] = "ME";
  source = MessageSource{"answer", base.c_str(), 1, false};
  std::string line = lineFor(false, base.c_str(), receiver, sender, "S", false, false);
  EXPECT_LT(line.size(), kReceiptLineSize);
  // The 14 characters of the tail show that the cut falls inside the paths, not at the line's end.
  EXPECT_EQ("\"bytes\":1234}\n", line.substr(line.size() - 14));
}

}  // namespace
}  // namespace velmora
