#include "core/run_notes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each note once, with its first text, in RunNote's order whatever order
// they were told in; nothing told, nothing written.
TEST(RunNotes, EachNoteOnceWithItsFirstTextInItsOrder) {
  RunNotes notes;
  EXPECT_EQ("", notes.lines());
  EXPECT_FALSE(notes.told(RunNote::kNoEchoNotFollowed));
  notes.tell(RunNote::kPublicReturnReceipt, "public");
  notes.tell(RunNote::kNoEchoNotFollowed, "NOECHO: not followed [A.TXT]");
  notes.tell(RunNote::kNoEchoNotFollowed, "NOECHO: not followed [B.TXT]");
  notes.tell(RunNote::kPublicReturnReceipt, "public");
  notes.tell(RunNote::kUnconvertedUtf8Name, "utf-8");
  EXPECT_TRUE(notes.told(RunNote::kNoEchoNotFollowed));
  EXPECT_FALSE(notes.told(RunNote::kNoExtendedHeaders));
  EXPECT_EQ("VELMORA: NOECHO: not followed [A.TXT]\nVELMORA: utf-8\nVELMORA: public\n", notes.lines());
  EXPECT_EQ(notes.lines(), notes.lines());
}

}  // namespace
}  // namespace velmora
