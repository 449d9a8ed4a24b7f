// UTF-8 text files posted with and without VELMORA_CHARSET=utf-8, and
// velmora-base showing code page 437 in a UTF-8 locale.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modern_support.h"

#define LE "\xE3"

namespace velmora::testing::modern {
namespace {

std::string thirtyAccents() {
  std::string s;
  for (int i = 0; i < 30; ++i) s += "é";
  return s;
}

const std::string kNews = "SUBJECT: Café – news\n"
                          "TO: José Müller\n"
                          "FROM: " + thirtyAccents() + "\n"
                          "DATE: 01-15-91\n"
                          "TIME: 14:05\n"
                          "Grüße aus dem Café ╔═╗ 😀 π €\n"
                          "\x82 stays \xC3( \xE2\x82\n";

struct Posted {
  std::vector<MessageRecord> messages;
  std::string base;
};

Posted postNews(const ScratchDir& dir, const std::vector<std::string>& env) {
  Posted p;
  p.base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", kNews);
  std::string bom = dir.write("BOM.TXT", "\xEF\xBB\xBFHello\n");
  RunResult r = runVelmora({p.base, news, bom}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  p.messages = readCheckedBase(p.base);
  return p;
}

// Without the setting the bytes go in as they are (a board shows them as
// two or three characters each); with it, as code page 437: the letters and
// box drawing the code page has, transliterations for the dash and the euro,
// "?" for the emoji and for "π", which is the board's line end. Bytes that
// are no UTF-8 pass unchanged both ways; the 25-byte fields count the
// converted bytes; a byte order mark goes. (The base reader gives the
// fields without the blanks that fill them.)
TEST(CharsetE2E, Utf8FilePostedWithAndWithoutTheSetting) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string subject, receiver, sender, body, bomBody;
  } cases[] = {
      {"default",
       {},
       "Café – news",
       "JOSé MüLLER",
       // Cut at 25 bytes, it ends inside its thirteenth "é".
       thirtyAccents().substr(0, 25),
       "Grüße aus dem Café ╔═╗ 😀 π €" LE "\x82 stays \xC3( \xE2\x82" LE,
       "\xEF\xBB\xBFHello" LE},
      {"utf-8",
       {"VELMORA_CHARSET=utf-8"},
       "Caf\x82 - news",
       // The names' accented letters upper-cased too, where the code page
       // has a capital for them (é É, ü Ü).
       "JOS\x90 M\x9ALLER",
       std::string(25, '\x90'),
       "Gr\x81\xE1" "e aus dem Caf\x82 \xC9\xCD\xBB ? ? EUR" LE "\x82 stays \xC3( \xE2\x82" LE,
       "Hello" LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Posted p = postNews(dir, c.env);
    ASSERT_EQ(2u, p.messages.size());
    const MessageRecord& m = p.messages[0];
    EXPECT_EQ(c.subject, m.subject);
    EXPECT_EQ(c.receiver, m.receiver);
    EXPECT_EQ(c.sender, m.sender);
    EXPECT_EQ("01-15-91", m.date);
    EXPECT_EQ(c.body, m.text.substr(0, m.text.find_last_not_of(' ') + 1));
    const MessageRecord& bom = p.messages[1];
    EXPECT_EQ(c.bomBody, bom.text.substr(0, bom.text.find_last_not_of(' ') + 1));
  }
}

// The eight letters with a capital in code page 437, in receiver and sender
// from header lines: upper-cased with the setting, as typed (a-z only)
// without it. Letters without a capital there (à, è) stay small either way.
// Names from -t and -f are not converted from UTF-8: their characters stay
// whole both ways (the 0xA4 of "ä" is not taken for "ñ").
TEST(CharsetE2E, NamesUpperCaseTheCodePageLettersWithTheSetting) {
  const std::string lowers = "äöüéåæñç àè";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string names;
  } cases[] = {
      {"utf-8", {"VELMORA_CHARSET=utf-8"}, "\x8E\x99\x9A\x90\x8F\x92\xA5\x80 \x85\x8A"},
      // Without the setting the UTF-8 bytes go in as they are.
      {"default", {}, lowers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string text = dir.write("NAMES.TXT", "TO: x" + lowers + "\nFROM: y" + lowers + "\nHi\n");
    std::string plain = dir.write("PLAIN.TXT", "Hi\n");
    std::vector<MessageRecord> m = postToBase(base, {text}, c.env);
    std::string t = "-tz" + lowers, f = "-fw" + lowers;
    std::replace(t.begin(), t.end(), ' ', '_');
    std::replace(f.begin(), f.end(), ' ', '_');
    m = postToBase(base, {t, f, plain}, c.env);
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ("X" + c.names, m[0].receiver);
    EXPECT_EQ("Y" + c.names, m[0].sender);
    // Cut to 25 bytes, inside "à".
    EXPECT_EQ(("Z" + lowers).substr(0, 25), m[1].receiver);
    EXPECT_EQ(("W" + lowers).substr(0, 25), m[1].sender);
  }
}

// A part holds under 8000 bytes of converted text: 60 lines of 130 "é" are
// 7860 bytes in code page 437 (one message) but 15660 as UTF-8 bytes.
TEST(CharsetE2E, PartLimitsCountConvertedBytes) {
  std::string line;
  for (int i = 0; i < 130; ++i) line += "é";
  std::string text;
  for (int i = 0; i < 60; ++i) text += line + "\n";
  for (bool utf8 : {false, true}) {
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string file = dir.write("LONG.TXT", text);
    std::vector<std::string> env;
    if (utf8) env.push_back("VELMORA_CHARSET=UTF8");
    RunResult r = runVelmora({base, file}, {env, "", ""});
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::vector<MessageRecord> messages = readCheckedBase(base);
    if (utf8) {
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(60u * 131u, messages[0].text.find_last_not_of(' ') + 1);
    } else {
      EXPECT_EQ(2u, messages.size());
    }
  }
}

TEST(CharsetE2E, AnUnknownCharsetIsRefusedBeforeAnythingIsPosted) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string before = baseBytes(base);
  std::string file = dir.write("A.TXT", "Hello\n");
  RunResult r = runVelmora({base, file}, {{"VELMORA_CHARSET=latin1"}, "", ""});
  EXPECT_EQ(5, r.exitCode);
  EXPECT_EQ(exitMessage(5, "Error accessing file [VELMORA_CHARSET=latin1]"), r.err);
  EXPECT_EQ(before, baseBytes(base));
}

// velmora-base gives code page 437 in UTF-8 to a UTF-8 locale, and the
// bytes themselves to any other locale or with --raw.
TEST(CharsetE2E, BaseToolShowsCodePage437InAUtf8Locale) {
  ScratchDir dir;
  Posted p = postNews(dir, {"VELMORA_CHARSET=utf-8"});
  RunOptions utf8Locale{{"LC_ALL=C.UTF-8"}, "", ""};
  RunResult shown = runBaseTool({"show", p.base, "1"}, utf8Locale);
  EXPECT_EQ(0, shown.exitCode) << shown.err;
  EXPECT_NE(std::string::npos, shown.out.find("Subject:   Café - news\n"));
  EXPECT_NE(std::string::npos, shown.out.find("To:        JOSÉ MÜLLER\n"));
  EXPECT_NE(std::string::npos, shown.out.find("\nGrüße aus dem Café ╔═╗ ? ? EUR\né stays ├( Γé\n"));
  RunResult listed = runBaseTool({"list", p.base}, utf8Locale);
  EXPECT_NE(std::string::npos, listed.out.find("Café - news"));

  std::string raw = "\nGr\x81\xE1" "e aus dem Caf\x82 \xC9\xCD\xBB ? ? EUR\n";
  for (const RunResult& r : {runBaseTool({"show", p.base, "1"}),
                             runBaseTool({"show", p.base, "1", "--raw"}, utf8Locale)}) {
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Subject:   Caf\x82 - news\n"));
    EXPECT_NE(std::string::npos, r.out.find(raw));
  }
  EXPECT_NE(std::string::npos,
            runBaseTool({"list", p.base, "--raw"}, utf8Locale).out.find("Caf\x82 - news"));
}

}  // namespace
}  // namespace velmora::testing::modern
