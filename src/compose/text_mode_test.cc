/*
 * Runs numberSubject over tables of subject, part number and expected text, copying each subject
 * into a fresh writable buffer because the function edits it in place.
 */
#include "compose/text_mode.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct NumberCase {
  const char* subject;
  unsigned part;
  const char* numbered;
};

TEST(NumberSubject, Table) {
  const NumberCase cases[] = {
      {"NEWS", 1, "NEWS                    1"},
      {"NEWS", 3, "NEWS                    3"},
      {"NEWS                   x9", 9, "NEWS                   x9"},
      {"NEWS                   xy", 5, "NEWS                   x5"},
      {"EXACTLY TWENTY-FIVE CHARS", 2, "EXACTLY TWENTY-FIVE CHAR2"},
      {"EXACTLY TWENTY-FIVE CHARS", 12, "EXACTLY TWENTY-FIVE CHA12"},
      {"NEWS", 99, "NEWS                   99"},
      {"NEWS", 100, "NEWS                  100"},
      {"NEWS", 9999, "NEWS                 9999"},
      {"", 7, "                        7"},
  };
  // A subject past 25 characters (its trailing blanks not counted) is
  // numbered in the last of the 60 its SUBJECT record holds.
  const std::string forty = "Minutes of the annual meeting of members";
  const std::string sixty(60, 's');
  const std::string sixtyNumbered = std::string(58, 's') + "12";
  // 40 characters, 19 blanks of padding and one digit make 60.
  const std::string fortyNumbered = forty + std::string(19, ' ') + "2";
  // The pointers borrow from the strings above, which must outlive the table. The last case has 27
  // characters but only 25 before its trailing blanks, so the digit lands on the 25th and both
  // blanks stay.
  const NumberCase longCases[] = {
      {forty.c_str(), 2, fortyNumbered.c_str()},
      {sixty.c_str(), 12, sixtyNumbered.c_str()},
      {"TWENTY-FIVE AND A BLANK..  ", 3, "TWENTY-FIVE AND A BLANK.3  "},
  };
  for (const NumberCase& c : longCases) {
    char subject[kLongSubjectLength + 1] = {};
    std::strcpy(subject, c.subject);
    numberSubject(subject, c.part);
    EXPECT_STREQ(c.numbered, subject) << c.subject << " part " << c.part;
  }
  for (const NumberCase& c : cases) {
    // Room for 25 characters and the terminator; a longer subject, even one with only blanks past
    // the 25th, belongs in longCases.
    char subject[26] = {};
    std::strcpy(subject, c.subject);
    numberSubject(subject, c.part);
    EXPECT_STREQ(c.numbered, subject) << c.subject << " part " << c.part;
  }
}

}  // namespace
}  // namespace velmora
