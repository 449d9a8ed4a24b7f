#include "compose/message_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/run_settings.h"

// LineEnd and the tagline marker as string pieces; adjacent literals join
// after their escapes are read, so "A" LE "B" is three bytes.
#define LE "\xE3"
#define MK "\xFE"

namespace velmora {
namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
RunStart runStart;
MessageText messageText;

std::string clean(const std::string& in, bool alter, std::size_t capacity = kLineBufferSize) {
  std::string buffer(capacity, '\x55');
  std::memcpy(buffer.data(), in.c_str(), in.size() + 1);
  std::size_t length = cleanLine(buffer.data(), alter, capacity);
  std::string out(buffer.c_str());
  EXPECT_EQ(out.size(), length) << "the length cleanLine returns";
  // The form that is told the length gives the same line and length.
  if (capacity >= 2) {
    std::string again(capacity, '\x55');
    std::memcpy(again.data(), in.c_str(), in.size() + 1);
    EXPECT_EQ(length, cleanLine(again.data(), alter, capacity, std::strlen(in.c_str())));
    EXPECT_EQ(out, std::string(again.c_str()));
  }
  return out;
}

struct CleanCase {
  const char* name;
  std::string in;
  bool alter;
  std::string out;
};

TEST(CleanLine, Table) {
  const CleanCase cases[] = {
      {"empty", "", true, LE},
      {"blanks tabs crlf, alter on", " \t  \t\r\n", true, LE},
      {"blanks tabs crlf, alter off", " \t  \t\r\n", false, LE},
      {"vt ff only", "\x0B\x0C\n", true, LE},
      {"crlf keeps a blank", "Hello\r\n", true, "Hello " LE},
      {"lf alone", "Hello\n", true, "Hello" LE},
      {"lf cr pair", "Hello\n\r", true, "Hello " LE},
      {"lone cr", "A\rB\n", true, "A" LE "B" LE},
      {"no line end", "Hello", true, "Hello"},
      {"tab, alter on", "a\tb\n", true, "a     b" LE},
      {"tab, alter off", "a\tb\n", false, "a\tb" LE},
      {"two tabs", "\t\tx\n", true, "          x" LE},
      {"form feed", "a\x0C" "b\n", true, "a^b" LE},
      {"escape", "a\x1B[0m\n", true, "a.[0m" LE},
      {"0x1F, the last control byte", "a\x1F" "b\x01\n", true, "a.b." LE},
      {"0x1F among plain bytes", "abcdefghij\x1F" "klmnopqrstu\n", true,
       "abcdefghij.klmnopqrstu" LE},
      {"0x20 and 0x7F stay", "a\x20\x7F" "b\n", true, "a \x7F" "b" LE},
      {"0xFF", "a\xFF" "b\n", true, "a b" LE},
      {"control bytes stay with alter off", "a\x0C\x1B\xFF\n", false, "a\x0C\x1B\xFF" LE},
      {"high bytes and LineEnd stay", "\xB3\xE3\xC4\n", true, "\xB3\xE3\xC4" LE},
  };
  for (const CleanCase& c : cases) {
    EXPECT_EQ(c.out, clean(c.in, c.alter)) << c.name;
  }
}

TEST(CleanLine, TabsNeverWritePastTheBuffer) {
  // 255 tabs and a line feed: the expansion fills the buffer, and the tabs
  // that no longer fit become single blanks, so the line keeps its end.
  std::string in(255, '\t');
  in += "x\n";
  std::string out = clean(in, true);
  ASSERT_EQ(kLineBufferSize - 1, out.size());
  EXPECT_EQ(std::string(kLineBufferSize - 3, ' ') + "x" LE, out);

  // A small buffer: "a\tb\n" needs 9 bytes with its terminator.
  EXPECT_EQ("a     b" LE, clean("a\tb\n", true, 9));
  EXPECT_EQ("a b" LE, clean("a\tb\n", true, 8));
}

// The clean-up as three passes, one rule at a time: first the whitespace
// test, then every CR and LF, then the other control bytes.
std::string cleanInPasses(std::string line, bool alter, std::size_t capacity) {
  auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  bool blank = true;
  for (unsigned char c : line) blank = blank && space(c);
  if (blank) return LE;
  std::string passed = line;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (line[i] == '\r') passed[i] = next == '\n' ? ' ' : '\xE3';
    if (line[i] == '\n') passed[i] = next == '\r' ? ' ' : '\xE3';
  }
  if (!alter) return passed;
  std::string out;
  for (std::size_t i = 0; i < passed.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(passed[i]);
    if (c == '\t') {
      std::size_t grown = passed.size() + (out.size() - i) + 4;
      out += grown + 1 <= capacity ? std::string(5, ' ') : std::string(" ");
    } else if (c == 0xFF) {
      out += ' ';
    } else if (c == 0x0C) {
      out += '^';
    } else {
      out += c < 0x20 ? '.' : static_cast<char>(c);
    }
  }
  return out;
}

TEST(CleanLine, SameAsOneRuleAtATime) {
  // Lines of up to 39 bytes, with the bytes the rules treat apart among
  // plain letters: every byte from 0x00 to 0x1F (a zero byte ends the line
  // as cleanLine sees it), the blank, 0x7F, 0xFF and LineEnd.
  std::string bytes = {'a', ' ', '\x7F', '\xFF', '\xE3'};
  for (int c = 0x00; c < 0x20; ++c) bytes += static_cast<char>(c);
  unsigned seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = (seed >> 16) % 40;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly plain bytes, so that runs of them come up as well.
      seed = seed * 1103515245u + 12345u;
      std::size_t pick = (seed >> 16) % (4 * bytes.size());
      line += pick < bytes.size() ? bytes[pick] : static_cast<char>('a' + pick % 26);
    }
    line.resize(std::strlen(line.c_str()));
    for (bool alter : {true, false}) {
      for (std::size_t capacity : {kLineBufferSize, std::size_t{16}, std::size_t{48}}) {
        if (line.size() + 1 > capacity) continue;
        ASSERT_EQ(cleanInPasses(line, alter, capacity), clean(line, alter, capacity))
            << "round " << round << " alter " << alter << " capacity " << capacity;
      }
    }
  }
}

struct TaglineCase {
  const char* name;
  LocalDateTime now;
  const char* tagline;
  std::string date;
  std::string time;
  std::string text;
};

TEST(BuildIdTagline, Table) {
  const std::string seventy(70, 'T');
  const TaglineCase cases[] = {
      {"date and time", {2024, 1, 15, 14, 5, 33}, "", "01-15-24", "14:05",
       LE " " MK " VELMORA 2.20 [01-15-24 14:05]" LE},
      {"year 2000, midnight", {2000, 12, 31, 0, 0, 0}, "", "12-31-00", "00:00",
       LE " " MK " VELMORA 2.20 [12-31-00 00:00]" LE},
      {"tagline text", {2024, 1, 15, 14, 5, 0}, "Our board, since 1989", "01-15-24", "14:05",
       LE " " MK " VELMORA 2.20: Our board, since 1989" LE},
      {"tagline cut to 60", {2024, 1, 15, 14, 5, 0}, seventy.c_str(), "01-15-24", "14:05",
       LE " " MK " VELMORA 2.20: " + std::string(60, 'T') + LE},
  };
  for (const TaglineCase& c : cases) {
    copyField(runSettings.tagline, sizeof runSettings.tagline, c.tagline);
    runStart = buildRunStart(c.now, runSettings.tagline, runSettings.alterLowAscii);
    EXPECT_EQ(c.date, runStart.date) << c.name;
    EXPECT_EQ(c.time, runStart.time) << c.name;
    EXPECT_EQ(c.text, runStart.idTagline) << c.name;
  }
  EXPECT_EQ(79u, std::strlen(runStart.idTagline));  // the longest form fits exactly
  runSettings.tagline[0] = '\0';
}

// The TAGLINE text never passes cleanLine: its line ends must not reach the
// message (they become blanks), and its control bytes follow alterLowAscii.
TEST(BuildIdTagline, LineEndsAndControlBytesOfTheTaglineText) {
  copyField(runSettings.tagline, sizeof runSettings.tagline, "One\r\nTwo\x1b[1m\n");
  runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  EXPECT_EQ(LE " " MK " VELMORA 2.20: One  Two.[1m " LE, std::string(runStart.idTagline));
  runSettings.alterLowAscii = false;
  runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  EXPECT_EQ(LE " " MK " VELMORA 2.20: One  Two\x1b[1m " LE, std::string(runStart.idTagline));
  runSettings.alterLowAscii = true;
  runSettings.tagline[0] = '\0';
}

void setBody(const std::string& body) {
  std::memset(messageText.bytes, 0, sizeof messageText.bytes);
  std::memcpy(messageText.bytes, body.data(), body.size());
  messageText.length = static_cast<std::uint16_t>(body.size());
}

std::string body() { return std::string(messageText.bytes, messageText.length); }

struct ArrangeCase {
  const char* name;
  std::string in;
  char marker;
  std::string out;
};

TEST(ArrangeTaglines, Table) {
  const ArrangeCase cases[] = {
      {"content then ID tagline", "Hello" LE LE " " MK " ID" LE, 0,
       "Hello" LE "---" LE " " MK " ID" LE},
      {"blank lines above the taglines go, those above the content stay",
       "A" LE LE "B" LE LE "  " LE " " MK " ID" LE, 0, "A" LE LE "B" LE "---" LE " " MK " ID" LE},
      {"quote line gets the marker",
       "Text" LE LE " * A quote" LE LE " " MK " ID" LE, 0,
       "Text" LE "---" LE " " MK " A quote" LE " " MK " ID" LE},
      {"existing separator stays", "Text" LE "---" LE " * A quote" LE LE " " MK " ID" LE, 0,
       "Text" LE "---" LE " " MK " A quote" LE " " MK " ID" LE},
      {"separator with text behind", "Text" LE "--- cut here" LE " " MK " ID" LE, 0,
       "Text" LE "--- cut here" LE " " MK " ID" LE},
      {"three hyphens then a letter is content", "---x" LE " " MK " ID" LE, 0,
       "---x" LE "---" LE " " MK " ID" LE},
      {"tagline mid-body untouched", " * mid" LE "Text" LE " * end" LE, 0,
       " * mid" LE "Text" LE "---" LE " " MK " end" LE},
      {"taglines only", " * one" LE LE " " MK " ID" LE, 0, "---" LE " " MK " one" LE " " MK " ID" LE},
      {"blank first line goes with its own LineEnd", LE " * one" LE, 0, "---" LE " " MK " one" LE},
      {"empty body", "", 0, "---" LE},
      {"other marker given", "Text" LE " * q" LE " " MK " ID" LE, '+',
       "Text" LE "---" LE " + q" LE " + ID" LE},
  };
  for (const ArrangeCase& c : cases) {
    setBody(c.in);
    arrangeTaglines(messageText, c.marker);
    EXPECT_EQ(c.out, body()) << c.name;
    EXPECT_EQ(0, messageText.bytes[messageText.length]) << c.name;
  }
}

TEST(ArrangeTaglines, FullBufferIsNeverOverrun) {
  // A body ending in a plain line gets the separator behind it while the
  // separator fits below kMessageTextSize (8063 bytes with it), and stays as
  // it is when it would not.
  const struct {
    std::size_t length;
    bool separated;
  } cases[] = {
      {kMessageTextSize - 3, false},
      {kMessageTextSize - 4, false},
      {kMessageTextSize - 5, true},
  };
  for (const auto& c : cases) {
    std::string text(c.length - 1, 'x');
    text += LE;
    setBody(text);
    arrangeTaglines(messageText, 0);
    EXPECT_LT(messageText.length, kMessageTextSize) << c.length;
    EXPECT_EQ(c.separated ? text + "---" LE : text, body()) << c.length;
    EXPECT_EQ(0, messageText.bytes[messageText.length]) << c.length;
  }
}

TEST(AppendIdTagline, AppendsAndArranges) {
  runSettings.tagline[0] = '\0';
  runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  setBody("Hello " LE);
  appendIdTagline(messageText, runStart);
  EXPECT_EQ("Hello " LE "---" LE " " MK " VELMORA 2.20 [01-15-24 14:05]" LE, body());
  EXPECT_EQ(0, messageText.bytes[messageText.length]);
}

}  // namespace
}  // namespace velmora
