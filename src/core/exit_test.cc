#include "core/exit.h"

#include <csetjmp>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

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
    EXPECT_EQ(c.expected, message(c.code, c.text, c.code == 1 ? "Invalid coordinates" : nullptr))
        << c.code;
  }
}

TEST(ExitMessage, PercentInTheTextIsNotAFormat) {
  EXPECT_EQ("\aVELMORA ERRORLEVEL==2:  Error accessing @LIST file [%s%n]\n", message(2, "%s%n"));
}

TEST(ExitMessage, LongTextIsCutAndStillEndsTheLine) {
  std::string text(2000, 'x');
  char out[64];
  formatExitMessage(4, text.c_str(), nullptr, out, sizeof out);
  std::string got = out;
  EXPECT_EQ(63u, got.size());
  EXPECT_EQ('\n', got.back());
}

TEST(EndRunDeath, ExitsWithTheCodeAndMessage) {
  EXPECT_EXIT(endRun(6), ::testing::ExitedWithCode(6), "Nothing to do!");
  EXPECT_EXIT(endNormally(), ::testing::ExitedWithCode(0), "");
}

// The harness hook: endRun hands the code back instead of ending the
// process, and a second endRun after the first is handled the same way.
std::jmp_buf handlerReturn;
int handledCode = -1;
void jumpBack(int code) {
  handledCode = code;
  std::longjmp(handlerReturn, 1);
}

TEST(ExitHandler, HandsTheCodeBackEveryTime) {
  setExitHandlerForTesting(jumpBack);
  for (int code : {5, 0, 13}) {
    handledCode = -1;
    if (setjmp(handlerReturn) == 0) endRun(code, "x");
    EXPECT_EQ(code, handledCode);
  }
  setExitHandlerForTesting(nullptr);
  EXPECT_EXIT(endRun(6), ::testing::ExitedWithCode(6), "Nothing to do!");
}

}  // namespace
}  // namespace velmora
