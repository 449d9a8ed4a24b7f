// What a new sysop reads: every environment variable the programs read is
// named in the usage text's "Environment:" block, in velmora(1)'s
// ENVIRONMENT section and in the README's "Environment variables" section.
// The variables are found in the sources themselves, so that one added later
// without its documentation fails here.
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The names given to the calls that read a variable, in the programs'
// sources (the tests left out).
std::set<std::string> variablesReadBySources() {
  static const std::regex kRead(R"((getenv|readSwitch|environmentText|utf8EnvironmentValue)\("([A-Z][A-Z0-9_]*)\")");
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(VELMORA_SOURCE_DIR) + "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file()) continue;
    if (path.size() > 8 && path.compare(path.size() - 8, 8, "_test.cc") == 0) continue;
    if (entry.path().extension() != ".cc" && entry.path().extension() != ".h") continue;
    std::string text = readWholeFile(path);
    for (std::sregex_iterator at(text.begin(), text.end(), kRead), end; at != end; ++at) {
      names.insert((*at)[2].str());
    }
  }
  return names;
}

// The part of `text` from the line `from` to the next line beginning with
// `next` (or the end).
std::string section(const std::string& text, const std::string& from, const std::string& next) {
  std::size_t start = text.find("\n" + from + "\n");
  if (start == std::string::npos) return "";
  std::size_t end = text.find("\n" + next, start + from.size() + 2);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ReadmeDocs, EveryVariableTheProgramReadsIsInTheUsageTheManPageAndTheReadme) {
  std::set<std::string> names = variablesReadBySources();
  // The scan finds what it must: a variable of each kind of reader.
  for (const char* known : {"VELMORA", "VELMORA_JOURNAL", "VELMORA_DRYRUN", "CNAMES", "TERM", "NO_COLOR"}) {
    EXPECT_EQ(1u, names.count(known)) << known << " not found in the sources";
  }

  RunResult usage = runVelmora({"--help"});
  ASSERT_EQ(0, usage.exitCode);
  std::string environment = section(usage.out, "Environment:", "\n");
  ASSERT_FALSE(environment.empty()) << usage.out;
  std::string man = section(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/man/velmora.1"), ".SH ENVIRONMENT",
                            ".SH ");
  ASSERT_FALSE(man.empty());
  // The README's section with its tables, up to the next section of its
  // level.
  std::string readme =
      section(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md"), "## Environment variables", "## ");
  ASSERT_FALSE(readme.empty());

  for (const std::string& name : names) {
    // A line of the block that begins with the name; an entry of the
    // manual's list (.TP, then the name in bold); a row of a README table.
    EXPECT_TRUE(std::regex_search(environment, std::regex("\n  ([A-Z_]+, )*" + name + "\\b")))
        << name << " is missing from the usage's Environment block";
    EXPECT_TRUE(std::regex_search(man, std::regex("\n\\.TP\n\\.BR? [^\n]*\\b" + name + "\\b")))
        << name << " has no entry of its own in velmora(1)'s ENVIRONMENT";
    EXPECT_TRUE(std::regex_search(readme, std::regex("\n\\| [^\n]*`" + name + "[`=]")))
        << name << " has no row in the README's Environment variables";
  }
}

}  // namespace
}  // namespace velmora::testing
