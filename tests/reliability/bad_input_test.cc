// Bad input end to end, the cases no other test covers: each ends with its
// defined exit code and message and leaves the base and its index byte for
// byte as they were, or (for input that is merely strange) posts and leaves
// a base that checks clean. Run by the sanitizer build too, where any
// report would show on standard error.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/mbf.h"
#include "msgbase/writer.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "mbf_bytes.h"

namespace velmora::testing {
namespace {

std::string header(const std::string& high, const std::string& low) {
  return high + low + mbf(0) + std::string(116, ' ');
}

std::string baseMessage(const std::string& text) {
  return exitMessage(4, "Error accessing Messagebase [" + text + "]");
}

class BadInput : public ::testing::Test {
 protected:
  // A base holding `bytes`, with an index of a few entries.
  std::string makeBase(const std::string& name, const std::string& bytes) {
    writeWholeFile(dir.file(name + ".NDX"), mbf(2) + mbf(0));
    return dir.write(name, bytes);
  }
  // Runs velmora and checks that neither file of `base` changed.
  RunResult runUnchanged(const std::string& base, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    std::string before = readWholeFile(base), indexBefore = readWholeFile(base + ".NDX");
    RunResult r = runVelmora(args, {env, dir.path(), ""});
    EXPECT_EQ(before, readWholeFile(base)) << args.back();
    EXPECT_EQ(indexBefore, readWholeFile(base + ".NDX")) << args.back();
    return r;
  }
  ScratchDir dir;
};

TEST_F(BadInput, DamagedBasesAndPathsWriteNothing) {
  std::string text = dir.write("NEWS.TXT", "news\n");
  std::string huge(4, '\0');
  huge[2] = '\x7F';
  huge[3] = '\xA0';  // an exponent byte above 159: 2^39, beyond any number
  std::string folder = dir.file("FOLDER");
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  writeWholeFile(folder + ".NDX", "");
  std::string longWord(300, 'B');
  // A text file whose path (over 79 characters) does not fit a list entry.
  std::string deep = dir.file(std::string(150, 'd'));
  ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
  std::string deepText = deep + "/" + std::string(150, 't');
  writeWholeFile(deepText, "deep\n");

  // Messages posted, more than one commit appends (a tail of one commit's
  // size reads as a commit stopped before its header rewrite), then the
  // header set back to announce none; and the same base cut inside its last
  // message.
  std::string setBack = dir.file("SETBACK"), cut = dir.file("CUT");
  ASSERT_EQ(0, runBaseTool({"create", setBack}).exitCode);
  std::string bulletin;
  while (bulletin.size() < kMaxCommitBytes + 64 * 1024) bulletin += "a long bulletin line of the old archive, " + std::to_string(bulletin.size()) + "\n";
  std::string big = dir.write("BIG.TXT", bulletin);
  ASSERT_EQ(0, runVelmora({"-n", setBack, text, big}, {{}, dir.path(), ""}).exitCode);
  std::string posted = readWholeFile(setBack);
  writeWholeFile(cut, posted.substr(0, posted.size() - 128));
  writeWholeFile(cut + ".NDX", readWholeFile(setBack + ".NDX"));
  writeWholeFile(setBack, mbf(0) + posted.substr(4));

  const struct {
    const char* name;
    std::string base;
    std::vector<std::string> args;  // after the base word
    int code;
    std::string err;
  } cases[] = {
      {"high with an exponent above 159", makeBase("HUGE", header(huge, mbf(1))), {text}, 4,
       baseMessage("Message Number questionable")},
      {"low with an exponent above 159", makeBase("HUGELOW", header(mbf(5), huge)), {text}, 4,
       baseMessage("Bad Messagebase Header")},
      {"negative low", makeBase("NEGLOW", header(mbf(5), mbf(-3))), {text}, 4,
       baseMessage("Bad Messagebase Header")},
      {"header set back behind its messages", setBack, {text}, 4, baseMessage("Bad Messagebase Header")},
      {"last message cut inside", cut, {text}, 4, baseMessage("Bad Messagebase Header")},
      {"base path a folder", folder, {text}, 4, baseMessage(folder)},
      {"a text path too long for the list", makeBase("DEEP", header(mbf(0), mbf(1))), {deepText}, 5,
       exitMessage(5, "Error accessing file [" + deepText + "]")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.base};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = c.base == folder ? runVelmora(args, {{}, dir.path(), ""}) : runUnchanged(c.base, args);
    EXPECT_EQ(c.code, r.exitCode) << c.name;
    EXPECT_EQ(c.err, r.err) << c.name;
  }
  // A message base word of 300 characters is refused as typed, not cut.
  RunResult r = runVelmora({longWord, text}, {{}, dir.path(), ""});
  EXPECT_EQ(4, r.exitCode);
  EXPECT_EQ(baseMessage(longWord), r.err);
}

// A base on a read-only mount, and a base whose index lies on one: the files
// cannot be opened for writing (as root, file modes would not stop us, so a
// read-only bind mount stands in for them).
TEST_F(BadInput, ReadOnlyBaseOrIndexWritesNothing) {
  std::string writable = dir.file("rw"), readOnly = dir.file("ro");
  ASSERT_EQ(0, ::mkdir(writable.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(readOnly.c_str(), 0755));
  std::string bytes = header(mbf(0), mbf(1));
  writeWholeFile(writable + "/RO", bytes);
  writeWholeFile(writable + "/RO.NDX", "");
  writeWholeFile(writable + "/RONDX.NDX", "");
  if (::mount(writable.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ::umount2(readOnly.c_str(), MNT_DETACH);
    GTEST_SKIP() << "cannot make a read-only bind mount here (" << std::strerror(errno)
                 << "): as root, file modes do not make a base read-only";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{readOnly};
  std::string text = dir.write("NEWS.TXT", "news\n");
  std::string base = readOnly + "/RO";
  // A writable base whose index is the read-only one.
  std::string mixed = dir.write("RONDX", bytes);
  ASSERT_EQ(0, ::symlink((readOnly + "/RONDX.NDX").c_str(), (mixed + ".NDX").c_str()));
  for (const std::string& path : {base, mixed}) {
    RunResult r = runUnchanged(path, {path, text});
    EXPECT_EQ(4, r.exitCode) << path;
    EXPECT_EQ(baseMessage(path), r.err);
  }
}

// Input that is strange but not wrong: it posts, and the base checks clean.
TEST_F(BadInput, HugeListsTaglinesAndBinaryGarbagePostCleanly) {
  std::string base = dir.file("BASE");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);

  // An @list of 10,000 names, ten files named again and again: the list
  // holds the first 249, and the run says how many are left.
  std::string list;
  for (int i = 0; i < 10; ++i) dir.write('N' + std::to_string(i) + ".TXT", "n\n");
  for (int i = 0; i < 10000; ++i) list += 'N' + std::to_string(i % 10) + ".TXT\n";
  dir.write("MANY.LST", list);
  // A TAGLINE of 10 KB: the ID tagline carries its first 60 characters.
  std::string tagline(10 * 1024, 'T');
  RunResult r = runVelmora({"-i", base, "@MANY.LST"}, {{"TAGLINE=" + tagline}, dir.path(), ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: 9751 files left for the next run (a run takes 249)\n", r.err);
  ReadBack back = readBack(base);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(249u, back.messages.size());
  EXPECT_NE(std::string::npos,
            back.messages[0].text.find("\xFE VELMORA 2.20: " + std::string(60, 'T') + "\xE3"));
  EXPECT_EQ(std::string::npos, back.messages[0].text.find(std::string(61, 'T')));

  // Seeded binary garbage as a text file, a capture, an answer file and a
  // caller log.
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 64 * 1024; ++i) garbage += static_cast<char>(random() & 0xFF);
  std::string junk = dir.write("JUNK.BIN", garbage);
  const std::vector<std::vector<std::string>> runs = {
      {base, junk},
      {"-g", base, junk},
      {"-j", "-i", base, junk},
      {"-q" + junk, "-i", base, junk},
  };
  for (const auto& args : runs) {
    RunResult run = runVelmora(args, {{}, dir.path(), ""});
    EXPECT_EQ(0, run.exitCode) << args[0] << ": " << run.err;
    // The capture holds no message: it says so.
    EXPECT_EQ(args[0] == "-j" ? "VELMORA: no captured message in [" + junk + "]\n" : "", run.err) << args[0];
  }
  back = readBack(base);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.errors.empty()) << back.errors[0];
  EXPECT_TRUE(back.warnings.empty()) << back.warnings[0];
  // At least one message from each text run and from the answer file; the
  // capture holds no subject line, so no message.
  EXPECT_GE(back.messages.size(), 249u + 3u);
  for (const MessageRecord& m : back.messages) {
    EXPECT_EQ(std::string::npos, m.text.find_first_of(std::string("\r\n\0", 3))) << m.number;
  }
}

}  // namespace
}  // namespace velmora::testing
