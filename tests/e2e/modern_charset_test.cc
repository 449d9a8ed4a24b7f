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

// The one line a run without VELMORA_CHARSET=utf-8 writes when a name or
// subject reads as UTF-8.
const std::string kUnconvertedWarning =
    "VELMORA: a name or subject is in UTF-8 and is not converted; set VELMORA_CHARSET=utf-8 to "
    "convert names, subjects and text to the board's code page 437\n";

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
// from header lines and from -t and -f: upper-cased with the setting, as
// typed (a-z only) without it. Letters without a capital there (à, è) stay
// small either way. Without the setting the UTF-8 bytes go in as they are,
// -t and -f cut at 25 bytes (inside "à"), and the run says once that it did
// not convert them.
TEST(CharsetE2E, NamesUpperCaseTheCodePageLettersWithTheSetting) {
  const std::string lowers = "äöüéåæñç àè";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string names, typed, warning;
  } cases[] = {
      {"utf-8", {"VELMORA_CHARSET=utf-8"}, "\x8E\x99\x9A\x90\x8F\x92\xA5\x80 \x85\x8A",
       "\x8E\x99\x9A\x90\x8F\x92\xA5\x80 \x85\x8A", ""},
      {"default", {}, lowers, lowers.substr(0, 24), kUnconvertedWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string text = dir.write("NAMES.TXT", "TO: x" + lowers + "\nFROM: y" + lowers + "\nHi\n");
    std::string plain = dir.write("PLAIN.TXT", "Hi\n");
    std::string t = "-tz" + lowers, f = "-fw" + lowers;
    std::replace(t.begin(), t.end(), ' ', '_');
    std::replace(f.begin(), f.end(), ' ', '_');
    RunResult first = runVelmora({base, text}, {c.env, "", ""});
    EXPECT_EQ(0, first.exitCode);
    EXPECT_EQ(c.warning, first.err);
    RunResult second = runVelmora({base, t, f, plain}, {c.env, "", ""});
    EXPECT_EQ(0, second.exitCode);
    EXPECT_EQ(c.warning, second.err);
    std::vector<MessageRecord> m = readCheckedBase(base);
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ("X" + c.names, m[0].receiver);
    EXPECT_EQ("Y" + c.names, m[0].sender);
    EXPECT_EQ("Z" + c.typed, m[1].receiver);
    EXPECT_EQ("W" + c.typed, m[1].sender);
  }
}

// Every name and subject a run takes, from the command line, the VELMORA
// word, file names and header lines, goes through the table the text goes
// through with the setting, before it is upper-cased and cut (the cuts then
// count the board's characters: 25 for names and subjects, 8 and 4 for a
// file's name and extension in its subject). The name of a carbon-copy list
// file is a file's name and stays as written. Without the setting the bytes
// go in as they are, cut where they are today, and the run says so once,
// however many names it met.
TEST(CharsetE2E, EveryNameAndSubjectIsConvertedWithTheSetting) {
  const std::string e30 = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "é";
    return s;
  }();
  struct Fields {
    std::vector<std::string> receivers;
    std::string sender, subject;
  };
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;  // after the base; "%" stands for the folder
    std::vector<std::pair<std::string, std::string>> files;
    Fields converted, asTyped;
  } cases[] = {
      {"private message to -t, subject from the file's name",
       {},
       {"-r", "-tJosé_Pérez", "%Café.txt"},
       {{"Café.txt", "Hello\n"}},
       {{"JOS\x90 P\x90REZ"}, "SYSOP (VELMORA PROCESS)", "TXT: Caf\x82.txt"},
       {{"JOSé PéREZ"}, "SYSOP (VELMORA PROCESS)", "TXT: Café.txt"}},
      {"-f and -s",
       {},
       {"-fJörg_Müller", "-sGrüße_aus_Köln", "%A.TXT"},
       {{"A.TXT", "Hello\n"}},
       {{"ALL"}, "J\x99RG M\x9ALLER", "Gr\x81\xE1" "e aus K\x94ln"},
       {{"ALL"}, "JöRG MüLLER", "Grüße aus Köln"}},
      {"the VELMORA word",
       {"VELMORA=-tÅsa Nyström"},
       {"%A.TXT"},
       {{"A.TXT", "Hello\n"}},
       {{"\x8FSA NYSTR\x99M"}, "SYSOP (VELMORA PROCESS)", "TXT: A.TXT"},
       {{"ÅSA NYSTRöM"}, "SYSOP (VELMORA PROCESS)", "TXT: A.TXT"}},
      {"header lines, CC lines and a carbon-copy list",
       {},
       {"%NEWS.TXT"},
       {{"NEWS.TXT", "TO: José\nFROM: Zoë Ångström\nSUBJECT: Résumé\nCC: Çetin\nCC: !%Équipe.lst\r\nHi\n"},
        {"Équipe.lst", "Björn\nMaría\n"}},
       {{"JOS\x90", "\x80" "ETIN", "BJ\x99RN", "MAR\xA1" "A"}, "ZO\x89 \x8FNGSTR\x99M", "R\x82sum\x82"},
       {{"JOSé", "ÇETIN", "BJöRN", "MARíA"}, "ZOë ÅNGSTRöM", "Résumé"}},
      {"answer mode's subject from the answer file's name",
       {},
       {"-q%Réponse.txt", "%CALLER1"},
       {{"Réponse.txt", std::string(40, '*') + "\r\nFrom: JANE SMITH, SPRINGFIELD\r\nQ1? Oui\r\n"},
        {"CALLER1", "01-15-24 (14:05) JANE SMITH (SPRINGFIELD)\r\n"}},
       {{"ALL"}, "JANE SMITH", "SQ: R\x82ponse.txt"},
       {{"ALL"}, "JANE SMITH", "SQ: Réponse.txt"}},
      {"a no-break space in -t, -f and -s is a blank, as in a header line",
       {},
       {"-tJohn\u00A0Smith", "-fAnn\u00A0Lee", "-sHello\u00A0World", "%A.TXT"},
       {{"A.TXT", "Hello\n"}},
       {{"JOHN SMITH"}, "ANN LEE", "Hello World"},
       {{"JOHN\u00A0SMITH"}, "ANN\u00A0LEE", "Hello\u00A0World"}},
      {"a no-break space in a file's name is a blank in its subject",
       {},
       {"%A\u00A0B.TXT"},
       {{"A\u00A0B.TXT", "Hello\n"}},
       {{"ALL"}, "SYSOP (VELMORA PROCESS)", "TXT: A B.TXT"},
       {{"ALL"}, "SYSOP (VELMORA PROCESS)", "TXT: A\u00A0B.TXT"}},
      {"the cuts at 25 and at 8 and 4",
       {},
       {"-t" + e30, "-s" + e30, "%" + e30.substr(0, 22) + ".txté"},
       {{e30.substr(0, 22) + ".txté", "Hello\n"}},
       {{std::string(25, '\x90')}, "SYSOP (VELMORA PROCESS)", std::string(25, '\x82')},
       {{e30.substr(0, 25)}, "SYSOP (VELMORA PROCESS)", e30.substr(0, 25)}},
      {"-s cut at 25 with a file name cut at 8",
       {},
       {"%" + e30.substr(0, 22) + ".txté"},
       {{e30.substr(0, 22) + ".txté", "Hello\n"}},
       {{"ALL"}, "SYSOP (VELMORA PROCESS)", "TXT: " + std::string(8, '\x82') + ".txt"},
       {{"ALL"}, "SYSOP (VELMORA PROCESS)", "TXT: " + e30.substr(0, 8) + ".txt"}},
  };
  for (const Case& c : cases) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (utf8 ? ", utf-8" : ", without the setting"));
      ScratchDir dir;
      std::string base = makeBase(dir);
      auto inDir = [&](std::string text) {
        for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, dir.path() + "/");
        return text;
      };
      for (const auto& [name, bytes] : c.files) dir.write(name, inDir(bytes));
      std::vector<std::string> args = {base};
      for (const std::string& a : c.args) args.push_back(inDir(a));
      std::vector<std::string> env = c.env;
      if (utf8) env.push_back("VELMORA_CHARSET=utf-8");
      RunResult r = runVelmora(args, {env, "", ""});
      EXPECT_EQ(0, r.exitCode) << r.err;
      EXPECT_EQ(utf8 ? "" : kUnconvertedWarning, r.err);
      const Fields& expected = utf8 ? c.converted : c.asTyped;
      std::vector<MessageRecord> m = readCheckedBase(base);
      ASSERT_EQ(expected.receivers.size(), m.size());
      for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(expected.receivers[i], m[i].receiver);
        EXPECT_EQ(expected.sender, m[i].sender);
        EXPECT_EQ(expected.subject, m[i].subject);
      }
    }
  }
}

// The run from the command line: a private message to José Pérez reaches
// the caller of that name, as the board and velmora-base show it, and
// velmora-base list finds it by the name typed in a UTF-8 terminal.
TEST(CharsetE2E, APrivateMessageToANameTypedInUtf8) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  dir.write("Café.txt", "Hello\n");
  RunResult r = runVelmora({"-r", "-tJosé_Pérez", "MSGS", "Café.txt"}, {{"VELMORA_CHARSET=utf-8"}, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  BaseSummary summary;
  std::vector<MessageRecord> m;
  std::string error;
  ASSERT_TRUE(readMessageBase(base, &summary, &m, &error)) << error;
  ASSERT_EQ(1u, m.size());
  ASSERT_EQ(1u, summary.idx.size());
  const std::string to = "JOS\x90 P\x90REZ" + std::string(15, ' ');
  EXPECT_EQ(to, m[0].rawHeader.substr(23, 25));
  EXPECT_EQ(to, std::string(reinterpret_cast<const char*>(summary.idx[0].receiver), 25));
  EXPECT_EQ("TXT: Caf\x82.txt" + std::string(12, ' '), m[0].rawHeader.substr(83, 25));
  EXPECT_TRUE(m[0].receiverOnly());
  RunOptions utf8Locale{{"LC_ALL=C.UTF-8"}, "", ""};
  RunResult shown = runBaseTool({"show", base, "1"}, utf8Locale);
  EXPECT_NE(std::string::npos, shown.out.find("\nTo:        JOSÉ PÉREZ\n")) << shown.out;
  EXPECT_NE(std::string::npos, shown.out.find("\nSubject:   TXT: Café.txt\n")) << shown.out;
  RunResult json = runBaseTool({"show", base, "1", "--json"}, utf8Locale);
  EXPECT_NE(std::string::npos, json.out.find("\"receiver\":\"JOSÉ PÉREZ\",")) << json.out;
  RunResult listed = runBaseTool({"list", base, "--to-name", "josé pérez"}, utf8Locale);
  EXPECT_NE(std::string::npos, listed.out.find("JOSÉ PÉREZ")) << listed.out;
}

// Only text that reads as UTF-8 is warned of: ASCII names, and code page
// 437 bytes (a file written on DOS), which are no UTF-8, are not; nor is
// anything with the setting.
TEST(CharsetE2E, NoWarningForAsciiOrCodePage437Names) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> env;
  } cases[] = {
      {"ascii", "TO: John Doe\nHi\n", {}},
      {"code page 437", "TO: J\x94rg M\x81ller\nSUBJECT: Caf\x82 \xC9\xCD\xBB\nHi\n", {}},
      {"utf-8 with the setting", "TO: Jörg\nHi\n", {"VELMORA_CHARSET=utf-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = makeBase(dir);
    RunResult r = runVelmora({base, dir.write("A.TXT", c.text)}, {c.env, "", ""});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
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
