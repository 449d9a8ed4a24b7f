/*
 * Checks the run's exit path and the failure values that feed it. The formatting tests call the
 * two formatters directly and compare whole strings, while the endRun tests run in a child process
 * through EXPECT_EXIT, which matches both the exit code and what reached standard error. Teardown
 * and report routines are registered inside those child statements, so they never carry over into
 * another test. The last test follows a Failure up through Result, Status and VELMORA_TRY.
 */
#include "core/exit.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Returning a std::string copies the text out before the local buffer goes; every message passed
// here fits in its 512 bytes uncut.
std::string message(int code, const char* text, const char* windowText = nullptr) {
  char out[512];
  formatExitMessage(code, text, windowText, out, sizeof out);
  return out;
}

TEST(ExitMessage, EveryCode) {
  struct Case {
    int code;
    const char* text;
    const char* expected;
  } cases[] = {
      {0, "x", ""},
      {1, nullptr, "\aVELMORA ERRORLEVEL==1:  Invalid coordinates\n"},
      {2, "LIST.LST", "\aVELMORA ERRORLEVEL==2:  Error accessing @LIST file [LIST.LST]\n"},
      {3, nullptr, "\aVELMORA ERRORLEVEL==3:  Memory allocation error\n"},
      {4, "C:\\PCB\\MSGS", "\aVELMORA ERRORLEVEL==4:  Error accessing Messagebase [C:\\PCB\\MSGS]\n"},
      {5, "Multi-message seek failed",
       "\aVELMORA ERRORLEVEL==5:  Error accessing file [Multi-message seek failed]\n"},
      {6, nullptr, "\aVELMORA ERRORLEVEL==6:  Nothing to do!\n"},
      {7, "M", "\aVELMORA ERRORLEVEL==7:  Trashed message file! [M]\n"},
      {8, "", "\aVELMORA ERRORLEVEL==8:  Unknown command switch []\n"},
      {8, nullptr, "\aVELMORA ERRORLEVEL==8:  Unknown command switch []\n"},
      {9, nullptr, "\aVELMORA ERRORLEVEL==9:  User requested abort!\n"},
      {10, "PCBOARD.SYS", "\aVELMORA ERRORLEVEL==10:  Invalid PCBOARD.SYS file [PCBOARD.SYS]\n"},
      {11, "ANSWER1", "\aVELMORA ERRORLEVEL==11:  Error accessing ANSWERx [ANSWER1]\n"},
      {12, "CALLER1", "\aVELMORA ERRORLEVEL==12:  Error accessing CALLERx [CALLER1]\n"},
      {13, "No space left on device",
       "\aVELMORA ERRORLEVEL==13:  Unexpected DOS Error [No space left on device]\n"},
      {14, nullptr, "\aVELMORA ERRORLEVEL==14:  Unknown\n"},
  };
  for (const auto& c : cases) {
    // Code 1 takes its message from the window text instead of `text`, so only that row supplies
    // one.
    const char* windowText = c.code == 1 ? "Invalid coordinates" : nullptr;
    EXPECT_EQ(c.expected, message(c.code, c.text, windowText)) << c.code;
    // The message's own text: no bell, no prefix, no line end.
    char text[512];
    formatExitText(c.code, c.text, windowText, text, sizeof text);
    std::string line = c.expected;
    // The first ":  " closes the prefix, so for code 6 skipping its three characters leaves
    // "Nothing to do!\n", and the line end is popped below. Code 0 expects an empty line, which
    // has no prefix to find and nothing to pop.
    std::string own = line.empty() ? "" : line.substr(line.find(":  ") + 3);
    if (!own.empty()) own.pop_back();
    EXPECT_EQ(own, text) << c.code;
  }
}

// The report routine hears the code the run ends with, the message's text
// and the failure's cause, after the teardown and before the message.
TEST(EndRunDeath, TheReportHearsCodeMessageAndCause) {
  EXPECT_EXIT(
      {
        setExitTeardown([](void*) { std::fputs("teardown\n", stderr); }, nullptr);
        setExitReport([](int code, const char* text, const char* cause) {
          std::fprintf(stderr, "report %d [%s] [%s]\n", code, text, cause);
        });
        endRun(withCause(Failure{4, "MSGS"}, "locked by another program"));
      },
      ::testing::ExitedWithCode(4),
      "^teardown\nreport 4 \\[Error accessing Messagebase \\[MSGS\\]\\] \\[locked by another program\\]\n"
      "\aVELMORA ERRORLEVEL==4:  Error accessing Messagebase \\[MSGS\\]\n$");
  // With no teardown registered in this child, the anchored pattern shows that code 0 still
  // reaches the report, with empty texts, and that no exit message follows.
  EXPECT_EXIT(
      {
        setExitReport([](int code, const char* text, const char* cause) {
          std::fprintf(stderr, "report %d [%s] [%s]\n", code, text, cause);
        });
        endNormally();
      },
      ::testing::ExitedWithCode(0), "^report 0 \\[\\] \\[\\]\n$");
}

TEST(ExitMessage, PercentInTheTextIsNotAFormat) {
  // The "%s%n" must come out literally: were the text itself used as a format, it would read and
  // write through arguments nobody passed.
  EXPECT_EQ("\aVELMORA ERRORLEVEL==2:  Error accessing @LIST file [%s%n]\n", message(2, "%s%n"));
}

TEST(ExitMessage, LongTextIsCutAndStillEndsTheLine) {
  std::string text(2000, 'x');
  char out[64];
  formatExitMessage(4, text.c_str(), nullptr, out, sizeof out);
  std::string got = out;
  // 64 bytes leave 63 characters and the terminator. The last of them must still be the line end,
  // so the cut falls on the text before it.
  EXPECT_EQ(63u, got.size());
  EXPECT_EQ('\n', got.back());
}

TEST(EndRunDeath, ExitsWithTheCodeAndMessage) {
  EXPECT_EXIT(endRun(6), ::testing::ExitedWithCode(6), "Nothing to do!");
  EXPECT_EXIT(endNormally(), ::testing::ExitedWithCode(0), "");
}

TEST(EndRunDeath, EndsWithAFailuresCodeAndText) {
  EXPECT_EXIT(endRun(Failure{4, "MSGS"}), ::testing::ExitedWithCode(4),
              "Error accessing Messagebase \\[MSGS\\]");
  // Code 1 prints the window kit's text that the failure carries.
  EXPECT_EXIT(endRun(Failure{1, "Invalid coordinates"}), ::testing::ExitedWithCode(1),
              "ERRORLEVEL==1:  Invalid coordinates");
  EXPECT_EXIT(endRun(Failure{0, "ignored"}), ::testing::ExitedWithCode(0), "");
}

// A teardown that itself ends the run does not come back into endRun: the
// inner call ends the process at once, with its code and no message.
TEST(EndRunDeath, TeardownThatEndsTheRunEndsItOnce) {
  // The outer call asked for 6, but the inner 9 wins, and "^$" demands that standard error stays
  // empty.
  EXPECT_EXIT(
      {
        setExitTeardown([](void*) { endRun(9); }, nullptr);
        endRun(6);
      },
      ::testing::ExitedWithCode(9), "^$");
}

Status failsWith(int code) { return Failure{code, "x"}; }
Result<int> valueOrFailure(bool fail) {
  if (fail) return Failure{5, "seek"};
  return 42;
}
// With `fail` true the first VELMORA_TRY returns code 5 at once; with false both tries pass, the
// 42 is dropped and code 13 comes from the last line.
Status passesUp(bool fail) {
  VELMORA_TRY(valueOrFailure(fail));
  VELMORA_TRY(Status());
  return failsWith(13);
}

TEST(Failure, ResultsAndStatusesCarryTheFailureUp) {
  EXPECT_TRUE(Status().ok());
  Result<int> value = valueOrFailure(false);
  // Must stop the test on failure: value() does no check and would hand back a default 0.
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(42, value.value());
  EXPECT_TRUE(value.status().ok());
  Status up = passesUp(true);
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(5, up.failure().code);
  EXPECT_EQ("seek", up.failure().text);
  EXPECT_EQ(13, passesUp(false).failure().code);
}

}  // namespace
}  // namespace velmora
