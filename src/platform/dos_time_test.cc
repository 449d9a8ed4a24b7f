#include "platform/dos_time.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/scoped_env.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

TEST(DosTime, Packs) {
  struct Case {
    LocalDateTime when;
    std::uint16_t date;
    std::uint16_t time;
  };
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2024, 2, 29, 23, 59, 58}, 0x585D, 0xBF7D},
      {{2024, 2, 29, 23, 59, 59}, 0x585D, 0xBF7D},  // two-second steps
      {{2107, 12, 31, 0, 0, 1}, 0xFF9F, 0x0000},
      {{2150, 12, 31, 0, 0, 0}, 0xFF9F, 0x0000},    // beyond the field: its last year
      {{1979, 12, 31, 12, 30, 0}, 0x019F, 0x63C0},  // before 1980: year 0
  };
  for (const Case& c : cases) {
    std::uint16_t date = 0, time = 0;
    packDosTime(c.when, &date, &time);
    EXPECT_EQ(c.date, date) << c.when.year << "-" << c.when.month << "-" << c.when.day;
    EXPECT_EQ(c.time, time) << c.when.hour << ":" << c.when.minute << ":" << c.when.second;
  }
}

// The last write of the file, in local time: 1700000000 is 22:13:20 UTC on
// 14 Nov 2023, and 01:13:20 on the 15th three hours east.
TEST(DosTime, FileTimeIsLocal) {
  ScopedEnv zone("TZ", "XYZ-3");
  ScratchDir dir;
  std::string path = dir.write("NEWS.TXT", "news");
  FileHandle f = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, f);
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(0, ::futimens(f, times));
  std::uint16_t date = 0, time = 0;
  EXPECT_TRUE(fileDosTime(f, &date, &time));
  EXPECT_EQ(0x576F, date);
  EXPECT_EQ(0x09AA, time);
  closeFile(f);
  EXPECT_FALSE(fileDosTime(kNoFile, &date, &time));
}

// A file time that localtime_r cannot convert (a year past 2^31) is no
// time at all; a far one that it converts is the last year the field holds.
TEST(DosTime, UnconvertibleFileTimeIsUnknown) {
  testing::MemoryTempDir memory;
  ScratchDir dir;
  std::string path = dir.write("NEWS.TXT", "news");
  FileHandle f = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, f);
  struct Case {
    std::int64_t seconds;
    bool known;
  };
  for (Case c : {Case{std::int64_t{1} << 60, false}, Case{std::int64_t{1} << 40, true}}) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.seconds), 0}};
    struct stat st;
    if (::futimens(f, times) != 0 || ::fstat(f, &st) != 0 || st.st_mtime != c.seconds) {
      GTEST_SKIP() << "the file system does not keep a file time that large";
    }
    std::uint16_t date = 0, time = 0;
    EXPECT_EQ(c.known, fileDosTime(f, &date, &time)) << c.seconds;
    if (c.known) {
      EXPECT_EQ(127, date >> 9);
    }
  }
  closeFile(f);
}

TEST(DosTime, CurrentLocalTimeIsACalendarTime) {
  LocalDateTime now = currentLocalTime();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
}

}  // namespace
}  // namespace velmora
