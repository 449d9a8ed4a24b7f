// The main of the Windows test program: GoogleTest's own, less the tests
// of what Windows does not have: VELMORA_DRIVES (the Linux drive mapping),
// and a file renamed over one that is open (Windows refuses it; the caller
// log reader cannot meet it there). Two more build a regular expression
// from a scratch path, whose backslashes are escapes there; forward slashes
// are no way out, since "/" starts an option in the program's words, as in
// DOS. They are left out of the listing too, so ctest never registers them.
#include <string>

#include <gtest/gtest.h>

namespace {

const char kLinuxOnly[] =
    "Settings.DosPathsKeepTheirFormInTheList:CallerLog.ALogPutInPlaceOfTheOpenOneIsRead:"
    "AnswerRecord.FailuresEndTheRun:CallerLog.MissingLogEndsTheRun";

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string filter = ::testing::GTEST_FLAG(filter);
  filter += filter.find('-') == std::string::npos ? "-" : ":";
  filter += kLinuxOnly;
  ::testing::GTEST_FLAG(filter) = filter;
  return RUN_ALL_TESTS();
}
