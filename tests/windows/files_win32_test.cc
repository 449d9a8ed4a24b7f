// The Windows platform layer: deny-none opens, positioned reads and writes,
// the lock on bytes 16-21 through LockFileEx, the directory search through
// our matcher, UTF-16 paths and file times, file identity and the opens that
// take files on a disk only.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/file_identity.h"
#include "platform/file_move.h"
#include "platform/files.h"
#include "platform/wildcard.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

// The callback captures nothing, so the vector travels through findFiles as its context pointer,
// and each name is copied into it as a string. Sorting by bytes makes the result independent of
// the order in which the folder gives its names; a spec that matches nothing yields an empty
// vector.
std::vector<std::string> found(const std::string& spec) {
  std::vector<std::string> names;
  findFiles(
      spec.c_str(),
      [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
      },
      &names);
  std::sort(names.begin(), names.end());
  return names;
}

// Three handles stay open on one file at the same time, and a write through the first must be seen
// by the third with no close or commit in between.
TEST(WindowsFiles, OpensDenyNothingToOtherHandles) {
  ScratchDir dir;
  std::string path = dir.write("BASE", "0123456789");
  FileHandle a = openReadWrite(path.c_str());
  FileHandle b = openReadWrite(path.c_str());
  FileHandle c = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, a);
  ASSERT_NE(kNoFile, b);
  ASSERT_NE(kNoFile, c);
  // Offset 4 replaces the bytes '4' and '5', so "0123456789" reads back as "0123AB6789".
  EXPECT_EQ(2, writeAt(a, 4, "AB", 2));
  char seen[10];
  EXPECT_EQ(10, readAt(c, 0, seen, sizeof seen));
  EXPECT_EQ("0123AB6789", std::string(seen, sizeof seen));
  EXPECT_EQ(-1, writeAt(c, 0, "X", 1));
  closeFile(a);
  closeFile(b);
  closeFile(c);
}

// ReadFile and WriteFile with an explicit offset still move the file pointer of a synchronous
// Windows handle. The position set to 3 must therefore survive both a positioned write and a
// positioned read before the sequential read uses it.
TEST(WindowsFiles, PositionedReadsAndWritesLeaveThePosition) {
  ScratchDir dir;
  std::string path = dir.write("BASE", "0123456789");
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  ASSERT_TRUE(seekTo(f, 3));
  // The file has 10 bytes, so writing 3 at offset 12 leaves a gap at 10 and 11 and makes the
  // length 12 + 3 = 15.
  EXPECT_EQ(3, writeAt(f, 12, "xyz", 3));
  char byte = 0;
  EXPECT_EQ(1, readAt(f, 0, &byte, 1));
  EXPECT_EQ(3, currentPosition(f));
  EXPECT_EQ(15, fileLength(f));
  // A read wholly behind the end gives 0 bytes; it is not reported as the -1 of a failure.
  EXPECT_EQ(0, readAt(f, 20, &byte, 1));
  char next[2];
  // The sequential read starts at 3, takes "34" and leaves the position at 5. Cutting the file to
  // 8 bytes must not move it, since 5 still lies inside.
  EXPECT_EQ(2, readFile(f, next, 2));
  EXPECT_EQ("34", std::string(next, 2));
  EXPECT_TRUE(truncateFile(f, 8));
  EXPECT_EQ(5, currentPosition(f));
  EXPECT_EQ(8, seekToEnd(f));
  EXPECT_TRUE(commitFile(f));
  closeFile(f);
  EXPECT_EQ("01234567", testing::readWholeFile(path));
}

// Windows ties a lock to the handle that took it, so two handles in one process can stand for two
// programs. A refused lock must return at once: this is a single thread, and a call that waited
// for the other handle would never come back.
TEST(WindowsFiles, TheLockOnBytes16To21KeepsOtherHandlesOut) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  FileHandle ours = openReadWrite(path.c_str());
  FileHandle theirs = openReadWrite(path.c_str());
  ASSERT_TRUE(lockRange(ours, 16, 6));
  EXPECT_FALSE(lockRange(theirs, 16, 6));
  // Six bytes from 16 end at 21. Overlapping in that last byte is enough for a refusal, while byte
  // 22 is free.
  EXPECT_FALSE(lockRange(theirs, 21, 1));
  EXPECT_TRUE(lockRange(theirs, 22, 1));
  EXPECT_TRUE(unlockRange(theirs, 22, 1));
  EXPECT_TRUE(unlockRange(ours, 16, 6));
  // The range was given up on the line before, so a second unlock has nothing to release and
  // reports failure.
  EXPECT_FALSE(unlockRange(ours, 16, 6));
  EXPECT_TRUE(lockRange(theirs, 16, 6));
  EXPECT_FALSE(lockRange(ours, 16, 6));
  closeFile(theirs);
  // Closing the handle gives its lock up.
  EXPECT_TRUE(lockRange(ours, 16, 6));
  closeFile(ours);
}

TEST(WindowsFiles, FailuresSetTheErrorNumbers) {
  ScratchDir dir;
  std::string path = dir.write("BASE", "x");
  // Cleared once is enough, because each failure below expects a different number, so one left
  // over from the call before cannot pass for the next.
  errno = 0;
  EXPECT_EQ(kNoFile, createNewFile(path.c_str()));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(kNoFile, openReadOnly(dir.path().c_str()));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(kNoFile, openReadWrite(dir.file("NONE").c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_TRUE(isDirectory(dir.path().c_str()));
  EXPECT_FALSE(isDirectory(path.c_str()));
  EXPECT_TRUE(removeFile(path.c_str()));
  EXPECT_FALSE(pathExists(path.c_str()));
}

TEST(WindowsFiles, PathsWithAccentedLettersAndBackslashes) {
  ScratchDir dir;
  std::string path = dir.write("Bäume und Öfen.txt", "ü");
  // The same file by another spelling: capitals, accented ones included, and a backslash. It is
  // found if the UTF-8 path reaches Windows as UTF-16 and the file system ignores case.
  std::string dos = dir.path() + "\\BÄUME UND ÖFEN.TXT";
  EXPECT_TRUE(pathExists(dos.c_str()));
  FileHandle f = openReadOnly(dos.c_str());
  ASSERT_NE(kNoFile, f);
  // The "ü" is two bytes in UTF-8. The zeroed buffer leaves a terminator behind them, which the
  // string built from it below relies on.
  char text[4] = {};
  EXPECT_EQ(2, readFile(f, text, sizeof text));
  EXPECT_EQ("ü", std::string(text));
  closeFile(f);
  FileHandle appended = openForAppend((dir.path() + "\\Quittung ß.log").c_str());
  ASSERT_NE(kNoFile, appended);
  EXPECT_EQ(3, appendToFile(appended, "one", 3));
  EXPECT_EQ(3, appendToFile(appended, "two", 3));
  closeFile(appended);
  EXPECT_EQ("onetwo", testing::readWholeFile(dir.file("Quittung ß.log")));
}

// The matcher picks the names, not Windows: "*.TXT" finds no "A.TXTX" and
// no short 8.3 alias; directories, hidden files and dot files are left out.
TEST(WindowsFiles, TheDirectorySearchFindsWhatTheMatcherFinds) {
  ScratchDir dir;
  for (const char* name : {"news.TXT", "Bäume.txt", "a.txtx", ".dot.txt", "README", "hidden.txt"}) {
    dir.write(name, "");
  }
  std::string hidden = dir.file("hidden.txt");
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Both sub.txt and hidden.txt fit "*.TXT" by name, so what keeps them out is their kind: a
  // directory and a hidden file.
  std::string sub = dir.file("sub.txt");
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));

  EXPECT_EQ((std::vector<std::string>{"Bäume.txt", "news.TXT"}), found(dir.path() + "\\*.TXT"));
  // A pattern ending in a dot asks for names without an extension, which leaves README.
  EXPECT_EQ((std::vector<std::string>{"README"}), found(dir.path() + "/*."));
  // A spec without wildcards gives the name as it is spelled on the disk, not as it was asked for.
  EXPECT_EQ((std::vector<std::string>{"news.TXT"}), found(dir.path() + "\\NEWS.TXT"));
  // The first "?" stands for the "w"; the two before the dot have no letters left to match and may
  // stand for nothing, as in DOS.
  EXPECT_EQ((std::vector<std::string>{"news.TXT"}), found(dir.path() + "\\NE?S??.TXT"));
  EXPECT_EQ(std::vector<std::string>{}, found(dir.path() + "\\sub.txt"));
  EXPECT_EQ(std::vector<std::string>{}, found(dir.path() + "\\hidden.txt"));
  // A folder that does not exist gives an empty result like a pattern without matches.
  EXPECT_EQ(std::vector<std::string>{}, found(dir.path() + "\\NONE\\*.*"));
  // "*.*" takes README too, though it has no dot. Capitals sort before small letters by byte,
  // hence README ahead of a.txtx.
  EXPECT_EQ((std::vector<std::string>{"Bäume.txt", "README", "a.txtx", "news.TXT"}),
            found(dir.path() + "\\*.*"));
}

TEST(WindowsFiles, FileTimesAreLocalDosTimes) {
  ScratchDir dir;
  std::string path = dir.write("NEWS.TXT", "x");
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  // The stamp starts as local time, is stored as UTC and must come back as local time. The null
  // zone below means the machine's own, so the test does not depend on where it runs.
  SYSTEMTIME local = {};
  local.wYear = 2024;
  local.wMonth = 3;
  local.wDay = 5;
  local.wHour = 6;
  local.wMinute = 7;
  // DOS times count seconds in steps of two, so an even second is kept exactly.
  local.wSecond = 8;
  SYSTEMTIME utc;
  FILETIME stamp;
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &stamp));
  // The last of the three times is the last write; the null creation and access times stay
  // unchanged.
  ASSERT_TRUE(SetFileTime(reinterpret_cast<HANDLE>(f), nullptr, nullptr, &stamp));
  std::uint16_t date = 0, time = 0;
  ASSERT_TRUE(fileDosTime(f, &date, &time));
  closeFile(f);
  std::uint16_t wantDate = 0, wantTime = 0;
  packDosTime(LocalDateTime{2024, 3, 5, 6, 7, 8}, &wantDate, &wantTime);
  EXPECT_EQ(wantDate, date);
  EXPECT_EQ(wantTime, time);
}

// Devices are no regular files; one file by two handles, or by its name and
// a roundabout one, is one file; another is another.
TEST(WindowsFiles, RegularOpensAndFileIdentity) {
  ScratchDir dir;
  std::string path = dir.write("MSGS", "x");
  // Same content and length as MSGS, so the two files can be told apart by identity alone.
  std::string other = dir.write("OTHER", "x");
  errno = 0;
  EXPECT_EQ(kNoFile, openRegularReadOnly("NUL"));
  EXPECT_EQ(EINVAL, errno);
  // The console is refused too (without one, as under a headless Wine, it
  // does not even open).
  EXPECT_EQ(kNoFile, openRegularReadOnly("CON"));
  FileHandle a = openRegularReadOnly(path.c_str());
  FileHandle b = openReadWrite(path.c_str());
  FileHandle c = openReadOnly(other.c_str());
  ASSERT_NE(kNoFile, a);
  EXPECT_TRUE(isSameFile(a, b));
  EXPECT_FALSE(isSameFile(a, c));
  EXPECT_FALSE(isSameFile(a, kNoFile));
  FileKey keyOfA, keyOfC, keyByName;
  EXPECT_TRUE(fileKeyOfOpenFile(a, &keyOfA));
  EXPECT_TRUE(fileKeyOfOpenFile(c, &keyOfC));
  EXPECT_TRUE(fileKeyOf(path.c_str(), &keyByName));
  EXPECT_EQ(keyByName, keyOfA);
  EXPECT_FALSE(keyOfA == keyOfC);
  closeFile(a);
  closeFile(b);
  closeFile(c);
  FileIdentity byName, roundabout, another;
  ASSERT_TRUE(fileIdentityOf(path.c_str(), &byName));
  ASSERT_TRUE(fileIdentityOf((dir.path() + "\\.\\MSGS").c_str(), &roundabout));
  ASSERT_TRUE(fileIdentityOf(other.c_str(), &another));
  EXPECT_EQ(byName.device, roundabout.device);
  EXPECT_EQ(byName.inode, roundabout.inode);
  EXPECT_EQ(byName.realPath, roundabout.realPath);
  EXPECT_NE(byName.inode, another.inode);
  // The real path must begin with a drive letter, as in "C:"; a path still carrying the literal
  // prefix would have a backslash here.
  EXPECT_EQ(':', byName.realPath[1]) << byName.realPath;
  FileIdentity none;
  EXPECT_FALSE(fileIdentityOf(dir.file("NONE").c_str(), &none));
}

// A posted file moves into the folder under its own name, then with ".1"
// behind it: what is there is never overwritten. The log opens for
// appending and refuses a device.
TEST(WindowsFiles, PostedFilesMoveUnderAFreeNameAndTheLogAppends) {
  ScratchDir dir;
  std::string folder = dir.file("done");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // The name is taken beforehand, which forces the ".1" and lets the test see that the older
  // content survives.
  testing::writeWholeFile(folder + "\\NEWS.TXT", "older");
  std::string file = dir.write("NEWS.TXT", "news");
  EXPECT_TRUE(isPlainFile(file.c_str()));
  for (const char* other : {folder.c_str(), "CON", "NUL", "NOSUCH.TXT"}) EXPECT_FALSE(isPlainFile(other)) << other;
  char planned[4096], moved[4096];
  // Asking for the target must leave the folder as it is: the move below has to arrive at the same
  // name.
  ASSERT_TRUE(moveTarget(file.c_str(), folder.c_str(), planned, sizeof planned));
  EXPECT_EQ(folder + "\\NEWS.TXT.1", planned);
  ASSERT_TRUE(moveIntoFolder(file.c_str(), folder.c_str(), moved, sizeof moved));
  EXPECT_EQ(folder + "\\NEWS.TXT.1", moved);
  EXPECT_EQ("news", testing::readWholeFile(moved));
  EXPECT_EQ("older", testing::readWholeFile(folder + "\\NEWS.TXT"));
  EXPECT_FALSE(pathExists(file.c_str()));
  EXPECT_FALSE(moveIntoFolder(dir.file("NONE.TXT").c_str(), folder.c_str(), moved, sizeof moved));

  std::string logPath = dir.file("run.log");
  // The log is opened anew for each line, so the second open must keep what the first one wrote.
  for (const char* line : {"one\n", "two\n"}) {
    FileHandle log = openLogForAppend(logPath.c_str());
    ASSERT_NE(kNoFile, log);
    EXPECT_EQ(4, appendToFile(log, line, 4));
    EXPECT_TRUE(commitFile(log));
    closeFile(log);
  }
  EXPECT_EQ("one\ntwo\n", testing::readWholeFile(logPath));
  EXPECT_EQ(kNoFile, openLogForAppend("NUL"));
  EXPECT_EQ(kNoFile, openLogForAppend(folder.c_str()));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A wildcard passes over the names Windows keeps for devices, telling why;
// the literal prefix reaches such a file itself, with either slash, and a
// sharing violation is a file in use.
TEST(WindowsFiles, DeviceNamesTheLiteralPrefixAndFilesInUse) {
  ScratchDir dir;
  dir.write("ok.txt", "ok");
  // Made through the literal prefix, as another system would make them.
  for (const char* name : {"aux.txt", "NUL.TXT"}) {
    std::string literal = "\\\\?\\" + dir.file(name);
    FileHandle made = createNewFile(literal.c_str());
    ASSERT_NE(kNoFile, made) << name;
    EXPECT_EQ(4, appendToFile(made, "text", 4));
    closeFile(made);
  }
  // Both callbacks get the same context pointer, so one struct collects the names found and the
  // names passed over.
  struct Seen {
    std::vector<std::string> found, devices;
  } seen;
  SearchRules rules;
  rules.passedOver = [](const char* name, PassedOver why, void* context) {
    EXPECT_EQ(PassedOver::kDeviceName, why);
    static_cast<Seen*>(context)->devices.push_back(name);
  };
  findFiles(
      dir.file("*.txt").c_str(),
      [](const char* name, void* context) { static_cast<Seen*>(context)->found.push_back(name); },
      &seen, rules);
  EXPECT_EQ(std::vector<std::string>{"ok.txt"}, seen.found);
  // Neither list is sorted here, so this also expects findFiles to report aux.txt before NUL.TXT,
  // whatever their case.
  EXPECT_EQ((std::vector<std::string>{"aux.txt", "NUL.TXT"}), seen.devices);
  std::string slashes = "//?/" + dir.file("aux.txt");
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  FileHandle f = openReadOnly(slashes.c_str());
  ASSERT_NE(kNoFile, f);
  char text[8];
  EXPECT_EQ(4, readFile(f, text, sizeof text));
  closeFile(f);

  // Windows drops a dot or blank at the end of a name, so such a name would reach another file. A
  // lone "." is the folder itself, and behind the literal prefix nothing is dropped.
  EXPECT_FALSE(keepsItsName("C:\\PCB\\MSGS."));
  EXPECT_FALSE(keepsItsName("MSGS "));
  EXPECT_TRUE(keepsItsName("C:\\PCB\\."));
  EXPECT_TRUE(keepsItsName("\\\\?\\C:\\PCB\\MSGS."));

  std::string held = dir.write("HELD", "x");
  // Sharing for reading alone makes Windows refuse an open that asks to write, which must surface
  // as EBUSY.
  HANDLE deny = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, deny);
  errno = 0;
  EXPECT_EQ(kNoFile, openReadWrite(held.c_str()));
  EXPECT_EQ(EBUSY, errno);
  // Closed before the scratch folder goes: the handle does not share deletion, so HELD could not
  // be removed while it is open.
  CloseHandle(deny);
  // The scratch folder's removal would reach the devices.
  for (const char* name : {"aux.txt", "NUL.TXT"}) EXPECT_TRUE(removeFile(("\\\\?\\" + dir.file(name)).c_str()));
}

}  // namespace
}  // namespace velmora
