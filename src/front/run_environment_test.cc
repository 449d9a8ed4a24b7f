#include "front/run_environment.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "core/exit.h"
#include "failures.h"

#include "core/run_settings.h"
#include "msgbase/receipt.h"
#include "platform/scoped_env.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScopedEnv;
using testing::ScratchDir;

struct Settings {
  const char* charset;
  const char* dryRun;
  bool utf8Text;
  bool dryRunOn;
};

TEST(RunEnvironment, ReadsTheCharsetAndTheDryRun) {
  const Settings cases[] = {
      {nullptr, nullptr, false, false}, {"", "", false, false},
      {"utf-8", "1", true, true},       {"UTF8", "Yes", true, true},
      {"cp437", "0", false, false},     {"IBM437", "off", false, false},
      {"437", "TRUE", false, true},     {"Utf-8", "no", true, false},
  };
  for (const Settings& c : cases) {
    ScopedEnv charset("VELMORA_CHARSET", c.charset);
    ScopedEnv dryRun("VELMORA_DRYRUN", c.dryRun);
    ScopedEnv receipt("VELMORA_RECEIPT", nullptr);
    runSettings = RunSettings{};
    expectOk(RunEnvironment().read(runSettings));
    EXPECT_EQ(c.utf8Text, runSettings.utf8Text) << (c.charset ? c.charset : "unset");
    EXPECT_EQ(c.dryRunOn, runSettings.dryRun) << (c.dryRun ? c.dryRun : "unset");
  }
}

// NO_COLOR set and not empty turns the monochrome screen on, whatever its
// value; -m given on the command line stays on without it.
TEST(RunEnvironment, NoColorDrawsTheScreenInMonochrome) {
  struct Case {
    const char* value;
    bool dashM;
    bool monochrome;
  };
  const Case cases[] = {{nullptr, false, false}, {"", false, false}, {"1", false, true},
                        {"0", false, true},      {"no", false, true}, {nullptr, true, true},
                        {"", true, true}};
  for (const Case& c : cases) {
    ScopedEnv noColor("NO_COLOR", c.value);
    ScopedEnv receipt("VELMORA_RECEIPT", nullptr);
    runSettings = RunSettings{};
    runSettings.monochrome = c.dashM;
    expectOk(RunEnvironment().read(runSettings));
    EXPECT_EQ(c.monochrome, runSettings.monochrome) << (c.value ? c.value : "unset") << c.dashM;
  }
}

// A value the program does not know is refused before anything is posted:
// a mistyped dry run must not post for real.
TEST(RunEnvironment, RefusesValuesItDoesNotKnow) {
  {
    ScopedEnv charset("VELMORA_CHARSET", "koi8-r");
    expectFailure(RunEnvironment().read(runSettings), kExitFile, "VELMORA_CHARSET=koi8-r");
  }
  ScopedEnv dryRun("VELMORA_DRYRUN", "ture");
  expectFailure(RunEnvironment().read(runSettings), kExitFile, "VELMORA_DRYRUN=ture");
}

TEST(RunEnvironment, OpensTheReceiptAtTheStartExceptInADryRun) {
  ScratchDir dir;
  std::string dryPath = dir.file("dry.jsonl");
  {
    ScopedEnv receipt("VELMORA_RECEIPT", dryPath.c_str());
    ScopedEnv dryRun("VELMORA_DRYRUN", "1");
    runSettings = RunSettings{};
    RunEnvironment environment;
    expectOk(environment.read(runSettings));
    EXPECT_FALSE(environment.receipt().isOpen());
    struct stat info;
    EXPECT_NE(0, ::stat(dryPath.c_str(), &info));
  }
  std::string missing = dir.file("no/such/dir/r.jsonl");
  {
    ScopedEnv receipt("VELMORA_RECEIPT", missing.c_str());
    expectFailure(RunEnvironment().read(runSettings), kExitFile, "VELMORA_RECEIPT=" + missing);
  }
  std::string path = dir.file("r.jsonl");
  ScopedEnv receipt("VELMORA_RECEIPT", path.c_str());
  ScopedEnv dryRun("VELMORA_DRYRUN", nullptr);
  runSettings = RunSettings{};
  RunEnvironment environment;
  expectOk(environment.read(runSettings));
  EXPECT_TRUE(environment.receipt().isOpen());
  struct stat info;
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

}  // namespace
}  // namespace velmora
