#include "platform/digest.h"

#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

std::string hexOf(const Digest& digest) {
  char hex[kDigestHexSize];
  digestToHex(digest, hex);
  return hex;
}

// The standard's own test vectors, in memory and from a file (a file longer
// than one read block too).
TEST(Digest, Sha256TestVectors) {
  struct Case {
    std::string bytes, hex;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  testing::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(c.hex, hexOf(digestOf(c.bytes.data(), c.bytes.size())));
    FileHandle file = openReadOnly(dir.write("F", c.bytes).c_str());
    ASSERT_NE(kNoFile, file);
    Digest digest;
    ASSERT_TRUE(digestOfFile(file, &digest));
    closeFile(file);
    EXPECT_EQ(c.hex, hexOf(digest));
  }
}

// From the current position on; a handle that cannot be read fails.
TEST(Digest, FromThePositionAndFailures) {
  testing::ScratchDir dir;
  FileHandle file = openReadOnly(dir.write("F", "xxabc").c_str());
  ASSERT_TRUE(seekTo(file, 2));
  Digest digest;
  ASSERT_TRUE(digestOfFile(file, &digest));
  closeFile(file);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hexOf(digest));
  EXPECT_FALSE(digestOfFile(kNoFile, &digest));
}

}  // namespace
}  // namespace velmora
