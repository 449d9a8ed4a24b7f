/*
 * Checks what RunEnvironment::read makes of the process environment. ScopedEnv objects set or
 * unset the variables for one scope, read runs against the shared runSettings, and the test then
 * compares the settings or the failure that comes back. The table tests reset runSettings before
 * each read, since read leaves some fields alone and a value from the row before would show
 * through. Message bases and receipt files live in a scratch directory.
 */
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

// A null pointer stands for an unset variable and "" for one set but empty; both must leave the
// switch off.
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
    // With the dry run off, read opens the receipt file a set variable names, so one left in the
    // tester's own environment must not reach it.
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
  // "0" and "no" turn the monochrome on as well: this variable is no yes-or-no switch, and only
  // empty or unset leaves the field as it was.
  const Case cases[] = {{nullptr, false, false}, {"", false, false}, {"1", false, true},
                        {"0", false, true},      {"no", false, true}, {nullptr, true, true},
                        {"", true, true}};
  for (const Case& c : cases) {
    ScopedEnv noColor("NO_COLOR", c.value);
    ScopedEnv receipt("VELMORA_RECEIPT", nullptr);
    runSettings = RunSettings{};
    // Set before read, as -m would leave it; read can turn this field on but never off.
    runSettings.monochrome = c.dashM;
    expectOk(RunEnvironment().read(runSettings));
    EXPECT_EQ(c.monochrome, runSettings.monochrome) << (c.value ? c.value : "unset") << c.dashM;
  }
}

// A value the program does not know is refused before anything is posted:
// a mistyped dry run must not post for real.
TEST(RunEnvironment, RefusesValuesItDoesNotKnow) {
  {
    // The inner scope takes this value away again before the next check. read looks at the charset
    // first, so it would otherwise be refused there and the dry run's value never reached.
    ScopedEnv charset("VELMORA_CHARSET", "koi8-r");
    expectFailure(RunEnvironment().read(runSettings), kExitFile, "VELMORA_CHARSET=koi8-r");
  }
  ScopedEnv dryRun("VELMORA_DRYRUN", "ture");
  expectFailure(RunEnvironment().read(runSettings), kExitFile, "VELMORA_DRYRUN=ture");
}

// Extended headers where the base has an .IDX, or as VELMORA_EXTENDED says;
// without them the names and the subject are cut to 25. The return receipt
// of the whole run is a switch of its own.
TEST(RunEnvironment, ExtendedHeadersFollowTheIdxOrTheVariable) {
  ScratchDir dir;
  const std::string withIdx = dir.write("MSGS", ""), withoutIdx = dir.write("OLD", "");
  dir.write("MSGS.IDX", "");
  const struct {
    const std::string& base;
    const char* extended;
    const char* returnReceipt;
    bool on;
    bool asked;
  } cases[] = {
      {withIdx, nullptr, nullptr, true, false},  {withIdx, "", "yes", true, true},
      {withIdx, "no", "0", false, false},         {withoutIdx, nullptr, "ON", false, true},
      {withoutIdx, "YES", nullptr, true, false},  {withoutIdx, "1", "", true, false},
  };
  // Longer than the 25 characters a plain header holds, so that a cut shows: 40 become 25 when
  // extended headers are off.
  const std::string name(40, 'N');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + (c.extended ? c.extended : "unset"));
    ScopedEnv extended("VELMORA_EXTENDED", c.extended);
    ScopedEnv returnReceipt("VELMORA_RETURN_RECEIPT", c.returnReceipt);
    ScopedEnv receipt("VELMORA_RECEIPT", nullptr);
    ScopedEnv journal("VELMORA_JOURNAL", nullptr);
    runSettings = RunSettings{};
    copyField(runSettings.messageBasePath, kPathFieldBytes, c.base.c_str());
    copyField(runSettings.receiver, kLongNameLength + 1, name.c_str());
    copyField(runSettings.subject, kLongSubjectLength + 1, name.c_str());
    expectOk(RunEnvironment().read(runSettings));
    EXPECT_EQ(c.on, runSettings.extendedHeaders);
    EXPECT_EQ(c.asked, runSettings.returnReceipt);
    EXPECT_EQ(c.on ? name : name.substr(0, 25), runSettings.receiver);
    EXPECT_EQ(c.on ? name : name.substr(0, 25), runSettings.subject);
    // The default sender is 23 characters long, so the cut at 25 leaves it whole in every row.
    EXPECT_EQ(std::string("SYSOP (VELMORA PROCESS)"), runSettings.sender);
  }
  for (const char* refused : {"VELMORA_EXTENDED", "VELMORA_RETURN_RECEIPT"}) {
    ScopedEnv value(refused, "sometimes");
    expectFailure(RunEnvironment().read(runSettings), kExitFile, std::string(refused) + "=sometimes");
  }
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
    // That the receipt is not open is not enough: the file itself must not have been created.
    EXPECT_NE(0, ::stat(dryPath.c_str(), &info));
  }
  std::string missing = dir.file("no/such/dir/r.jsonl");
  {
    ScopedEnv receipt("VELMORA_RECEIPT", missing.c_str());
    // runSettings still holds the dry run of the block above; read sets that field anew before it
    // comes to the receipt, so the open is tried and fails.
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
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

}  // namespace
}  // namespace velmora
