// Joint captures for tests: messages as a board's capture writes them.
#pragma once

#include <string>

namespace velmora::testing {

/// One captured message as a board's capture writes it; `flag` lands at
/// column 44 of the subject line (' ' leaves the line short).
inline std::string captured(const std::string& date, const std::string& time, const std::string& to,
                            const std::string& from, const std::string& subject, char flag,
                            const std::string& body) {
  std::string subj = "Subj: " + subject;
  if (flag != ' ') {
    subj.resize(44, ' ');
    subj += flag;
    subj += "  Read: NO";
  }
  return "Date: " + date + " (" + time + ")   Number: 100\r\n" + "  To: " + to + "\r\n" +
         "From: " + from + "\r\n" + subj + "\r\n" + std::string(70, '-') + "\r\n" + body;
}

}  // namespace velmora::testing
