// Dry runs: the plan on standard output, nothing written, the exit code the
// run would have had.
#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modern_support.h"
#include "msgbase/mbf.h"
#include "mbf_bytes.h"

namespace velmora::testing::modern {
namespace {

std::set<std::string> namesIn(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

// The plan of a dry run is the receipt the real run then writes, line for
// line; the dry run itself leaves base, index and folder as they were.
TEST(DryRunE2E, PlansEveryMessageAndChangesNothing) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string first = dir.write("FIRST.TXT", "Already there\n");
  ASSERT_EQ(0, runVelmora({base, first}).exitCode);
  std::string news = dir.write("NEWS.TXT", "DATE: 01-15-24\nTIME: 14:05\nCC: Night Owl\n" + lines(120));
  std::string note = dir.write("NOTE.TXT", "DATE: 01-16-24\nTIME: 09:30\nSUBJECT: A note\nHi\n");
  std::string receipt = dir.file("posted.jsonl");
  std::string before = baseBytes(base);
  std::set<std::string> files = namesIn(dir.path());

  RunResult dry = runVelmora({base, "-e", news, note},
                             {{"VELMORA_DRYRUN=1", "VELMORA_RECEIPT=" + receipt}, "", ""});
  EXPECT_EQ(0, dry.exitCode);
  EXPECT_EQ("", dry.err);
  EXPECT_EQ(before, baseBytes(base));
  EXPECT_EQ(files, namesIn(dir.path()));

  std::vector<JsonObject> plan = jsonLines(dry.out);
  ASSERT_EQ(5u, plan.size());
  const char* receivers[] = {"ALL", "NIGHT OWL", "ALL", "NIGHT OWL", "ALL"};
  const int parts[] = {1, 1, 2, 2, 1};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("true", plan[i].at("dryRun"));
    EXPECT_EQ(num(static_cast<long>(i) + 2), plan[i].at("number"));
    EXPECT_EQ(str(receivers[i]), plan[i].at("receiver"));
    EXPECT_EQ(num(parts[i]), plan[i].at("part"));
    EXPECT_EQ("true", plan[i].at("echo"));
  }
  EXPECT_EQ(str("A note"), plan[4].at("subject"));

  RunResult real = runVelmora({base, "-e", news, note}, {{"VELMORA_RECEIPT=" + receipt}, "", ""});
  ASSERT_EQ(0, real.exitCode) << real.err;
  EXPECT_EQ("", real.out);
  std::string planned = dry.out;
  for (std::size_t at = 0; (at = planned.find("{\"dryRun\":true,", at)) != std::string::npos;) {
    planned.replace(at, 15, "{");
  }
  EXPECT_EQ(planned, readWholeFile(receipt));
  EXPECT_EQ(6u, readCheckedBase(base).size());
}

// A dry run ends as the real run would, having planned what it would have
// posted before that: numbers go on from one plan to the next into the
// number limit; a damaged header and a missing index end it at once.
TEST(DryRunE2E, EndsWithTheCodeTheRunWouldHaveHad) {
  struct Case {
    const char* name;
    int high, low;
    bool removeIndex;
    int code;
    std::string message;
    std::size_t planned;
  } cases[] = {
      {"number limit", 999998, 999990, false, 4,
       "Error accessing Messagebase [Message Number questionable]", 1},
      {"bad header", 5, 7, false, 4, "Error accessing Messagebase [Bad Messagebase Header]", 0},
      {"no index", 0, 1, true, 2, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string header = readWholeFile(base);
    header.replace(0, 8, mbf(c.high) + mbf(c.low));
    writeWholeFile(base, header);
    if (c.removeIndex) ::unlink((base + ".NDX").c_str());
    std::string a = dir.write("A.TXT", "One\n");
    std::string b = dir.write("B.TXT", "Two\n");
    std::string before = baseBytes(base);
    std::set<std::string> files = namesIn(dir.path());
    RunResult dry = runVelmora({base, a, b}, {{"VELMORA_DRYRUN=yes"}, "", ""});
    EXPECT_EQ(c.code, dry.exitCode);
    std::string message = c.code == 2 ? "Error accessing @LIST file [" + base + "]" : c.message;
    EXPECT_EQ(exitMessage(c.code, message), dry.err);
    EXPECT_EQ(c.planned, jsonLines(dry.out).size());
    if (c.planned == 1) {
      EXPECT_EQ(num(999999), jsonLines(dry.out)[0].at("number"));
    }
    EXPECT_EQ(before, baseBytes(base));
    EXPECT_EQ(files, namesIn(dir.path()));

    RunResult real = runVelmora({base, a, b});
    EXPECT_EQ(c.code, real.exitCode);
    EXPECT_EQ(dry.err, real.err);
  }
}

// Without the settings, or with each of them off, a run writes exactly the
// base it always wrote; so does one with UTF-8 on for a file that holds no
// UTF-8 (code page 437 bytes that form no UTF-8 character), but for its
// upper-cased names, and one that keeps a receipt.
TEST(DryRunE2E, SettingsOffWriteTheSameBaseAsWithout) {
  const std::string text = "DATE: 01-15-24\nTIME: 14:05\nTO: Jos\x82\nCC: Night Owl\n"
                           "Box \xB3 \xC9 \xBA and \x82t\x82\n" + lines(100);
  const std::vector<std::vector<std::string>> envs = {
      {"VELMORA_CHARSET=cp437", "VELMORA_DRYRUN=0", "VELMORA_RECEIPT="},
      {"VELMORA_CHARSET=", "VELMORA_DRYRUN=off"},
      {"VELMORA_CHARSET=utf-8"},
      {"VELMORA_RECEIPT=receipt.jsonl"},
  };
  ScratchDir reference;
  std::string referenceBase = makeBase(reference);
  std::string referenceFile = reference.write("NEWS.TXT", text);
  ASSERT_EQ(0, runVelmora({referenceBase, referenceFile}).exitCode);
  std::string expected = baseBytes(referenceBase);
  ASSERT_EQ(4u, readCheckedBase(referenceBase).size());
  for (const std::vector<std::string>& env : envs) {
    SCOPED_TRACE(env[0]);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string file = dir.write("NEWS.TXT", text);
    RunResult r = runVelmora({base, file}, {env, dir.path(), ""});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.out);
    // With UTF-8 on, names are upper-cased with the code page's accented
    // capitals as well: the receiver's "\x82" (é) is stored as "\x90" (É).
    std::string want = expected;
    if (env[0] == "VELMORA_CHARSET=utf-8") {
      for (std::size_t at = want.find("JOS\x82"); at != std::string::npos; at = want.find("JOS\x82", at)) {
        want[at + 3] = '\x90';
      }
    }
    EXPECT_EQ(want, baseBytes(base));
  }
}

}  // namespace
}  // namespace velmora::testing::modern
