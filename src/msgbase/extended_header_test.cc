/*
 * Checks the 72-byte extended header records in both directions: encoding one, collecting several
 * in ExtendedHeaders, reading them off the front of a text, and turning a message's values into
 * records and back. Expected bytes come from the helper extendedRecord and are compared as strings
 * of explicit length, so a zero byte does not end a comparison early. The tests share no state,
 * and the table loops print the function or label of the case that failed.
 */
#include "msgbase/extended_header.h"

#include <string>

#include <gtest/gtest.h>

#include "hand_base.h"

namespace velmora {
namespace {

using testing::extendedRecord;

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(ExtendedHeader, EncodesAsTheBoardLaysItOut) {
  // Ten characters more than a record's text takes. The table holds only the pointer from c_str(),
  // so this string has to outlive the loop.
  const std::string seventy(70, 'x');
  const struct {
    const char* function;
    const char* text;
    std::string expected;
  } cases[] = {
      {"TO", "A RECEIVER WHOSE NAME RUNS PAST TWENTY-FIVE", extendedRecord("TO", "A RECEIVER WHOSE NAME RUNS PAST TWENTY-FIVE")},
      {"SUBJECT", seventy.c_str(), extendedRecord("SUBJECT", std::string(60, 'x'))},  // cut to 60
      {"REQRR", "Caller has requested a Return Receipt", extendedRecord("REQRR", "Caller has requested a Return Receipt")},
      {"PACKOUTX", nullptr, extendedRecord("PACKOUT", "")},  // function cut to 7, null text empty
  };
  for (const auto& c : cases) {
    std::uint8_t out[extended_header::kSize];
    encodeExtendedRecord(out, c.function, c.text, 'N');
    EXPECT_EQ(c.expected, std::string(reinterpret_cast<char*>(out), sizeof out)) << c.function;
  }
}

// Fills the collection to its limit, then shows that a refused record leaves length and status as
// they were.
TEST(ExtendedHeader, AddsRecordsAndTheirBitsUpToTheLimit) {
  ExtendedHeaders h;
  EXPECT_TRUE(h.add("TO", "SOMEONE", kExtendedTo));
  EXPECT_TRUE(h.add("SUBJECT", "A SUBJECT", kExtendedSubject));
  EXPECT_EQ(2, h.count());
  // Two records of 72 bytes each.
  EXPECT_EQ(144, h.length);
  EXPECT_EQ(kExtendedTo | kExtendedSubject, h.status);
  EXPECT_EQ(extendedRecord("TO", "SOMEONE") + extendedRecord("SUBJECT", "A SUBJECT"),
            std::string(reinterpret_cast<char*>(h.bytes), h.length));
  while (h.count() < kMaxExtendedRecords) EXPECT_TRUE(h.add("ATTACH", "F", kExtendedAttach));
  // Copied before the add that must fail. The receipt bit is not yet set here, so an add that set
  // it before checking for room would show up in the status comparison.
  ExtendedHeaders full = h;
  EXPECT_FALSE(h.add("REQRR", "X", kExtendedReceipt));
  EXPECT_EQ(full.length, h.length);
  EXPECT_EQ(full.status, h.status);
}

// The two mark bytes and a full 72 bytes make a record count as found; a bad colon or end byte
// only clears wellFormed. A mark with too few bytes behind it sets truncated and is not counted:
// 72 + 10 bytes give found 1 and bytes 72. A lone FF is half a mark, so it is plain text.
TEST(ExtendedHeader, ReadsRecordsUpToTheFirstThatIsNone) {
  const struct {
    const char* label;
    std::string text;
    int found;
    bool truncated;
    bool firstWellFormed;
  } cases[] = {
      {"plain text", "Hello\xE3", 0, false, false},
      {"empty", "", 0, false, false},
      {"one byte FF", "\xFF", 0, false, false},
      {"two records, then text", extendedRecord("TO", "LONG NAME") + extendedRecord("FROM", "SENDER") + "Hi\xE3", 2, false, true},
      {"a record cut short", extendedRecord("TO", "X").substr(0, 40), 0, true, false},
      {"a record, then one cut short", extendedRecord("TO", "X") + extendedRecord("FROM", "Y").substr(0, 10), 1, true, true},
      {"double-byte line end", extendedRecord("TO", "X", 'N', '\x0D'), 1, false, true},
      {"no colon", "\xFF\x40TO     ;" + std::string(62, ' '), 1, false, false},
      {"wrong end byte", extendedRecord("TO", "X", 'N', 'x'), 1, false, false},
  };
  for (const auto& c : cases) {
    // Room for four, more than the two records of the longest case, so the limit plays no part
    // inside this loop.
    ExtendedRecord out[4];
    ExtendedRecords r = readExtendedRecords(bytesOf(c.text), c.text.size(), out, 4);
    EXPECT_EQ(c.found, r.found) << c.label;
    EXPECT_EQ(c.truncated, r.truncated) << c.label;
    // The size of the whole records is also where the text begins: 144 for the case with "Hi"
    // behind two records.
    EXPECT_EQ(static_cast<std::size_t>(c.found) * 72, r.bytes) << c.label;
    if (c.found > 0) {
      EXPECT_EQ(c.firstWellFormed, out[0].wellFormed) << c.label;
    }
  }
  // Two whole records against room for one. Counting goes on after the array is full, so a caller
  // can compare found with count to see that records were left out.
  std::string two = extendedRecord("TO", "A LONG RECEIVER NAME") + extendedRecord("FROM2", "", 'R');
  ExtendedRecord out[1];
  ExtendedRecords r = readExtendedRecords(bytesOf(two), two.size(), out, 1);
  EXPECT_EQ(1, r.count);  // read no more than it was given room for
  EXPECT_EQ(2, r.found);
  EXPECT_STREQ("TO", out[0].function);
  EXPECT_STREQ("A LONG RECEIVER NAME", out[0].text);
  EXPECT_EQ('N', out[0].status);
}

// The records a message's values and requests give, in the order stored,
// with their bits; and what reading them back joins together.
TEST(ExtendedHeader, RecordsForValuesAndRequests) {
  // 72 characters with the blank as the 60th, the last one TO takes. If it were trimmed, joining
  // TO and TO2 would give 71 characters.
  const std::string name72 = std::string(59, 'N') + " " + std::string(12, 'M');
  const std::string name130(130, 'L');
  // Exactly 25 characters, the width of a name in the message header, so it needs no record.
  const std::string fits = "TWENTY-FIVE CHARACTERS OK";
  const struct {
    const char* label;
    ExtendedValues values;
    std::string records;
    // Not one bit per record: TO2 shares the bit of TO, and PACKOUT adds none, so SUBJECT with
    // PACKOUT expects the subject's bit alone.
    std::uint8_t status;
  } cases[] = {
      {"all fits, nothing asked", {fits.c_str(), "SYSOP", "Hello", false, ""}, "", 0},
      {"25 and trailing blanks fit", {"TWENTY-FIVE CHARACTERS OK   ", "", "", false, ""}, "", 0},
      {"a blank as the 26th character and more behind",
       {"TWENTY-FIVE CHARACTERS OK JR", "", "Uploads in the conference 1", false, ""},
       extendedRecord("TO", "TWENTY-FIVE CHARACTERS OK JR") + extendedRecord("SUBJECT", "Uploads in the conference 1"),
       kExtendedTo | kExtendedSubject},
      {"a long receiver: TO and TO2, the blank at 60 kept",
       {name72.c_str(), "", "", false, ""},
       extendedRecord("TO", name72.substr(0, 60)) + extendedRecord("TO2", name72.substr(60)),
       kExtendedTo},
      {"names cut at 120, a subject at 60",
       {"", name130.c_str(), name130.c_str(), false, ""},
       extendedRecord("FROM", std::string(60, 'L')) + extendedRecord("FROM2", std::string(60, 'L')) +
           extendedRecord("SUBJECT", std::string(60, 'L')),
       kExtendedFrom | kExtendedSubject},
      {"a return receipt", {fits.c_str(), "", "", true, ""},
       extendedRecord("REQRR", "Caller has requested a Return Receipt"), kExtendedReceipt},
      {"PACKOUT alone comes with the subject", {"", "", "Hello", false, "03/15/27"},
       extendedRecord("SUBJECT", "Hello") + extendedRecord("PACKOUT", "03/15/27"), kExtendedSubject},
      {"PACKOUT behind the others",
       {name72.c_str(), "", "", true, "12/31/99"},
       extendedRecord("TO", name72.substr(0, 60)) + extendedRecord("TO2", name72.substr(60)) +
           extendedRecord("REQRR", "Caller has requested a Return Receipt") + extendedRecord("PACKOUT", "12/31/99"),
       kExtendedTo | kExtendedReceipt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExtendedHeaders h = extendedHeadersFor(c.values);
    EXPECT_EQ(c.records, std::string(reinterpret_cast<char*>(h.bytes), h.length));
    EXPECT_EQ(c.status, h.status);
  }

  // Gives seven records: TO, TO2, FROM, FROM2, SUBJECT, REQRR and PACKOUT. The receiver comes back
  // whole from 60 + 12 characters, the sender only as far as 120 of its 130; the subject, at 26
  // characters, is just too long for the header.
  ExtendedHeaders h = extendedHeadersFor({name72.c_str(), name130.c_str(), "A subject past twenty-five", true, "03/15/27"});
  WholeValues whole = wholeValuesOf({h.bytes, h.length});
  EXPECT_TRUE(whole.hasReceiver && whole.hasSender && whole.hasSubject);
  EXPECT_EQ(name72, whole.receiver);
  EXPECT_EQ(name130.substr(0, 120), whole.sender);
  EXPECT_EQ("A subject past twenty-five", whole.subject);
  EXPECT_TRUE(whole.returnReceipt);
  EXPECT_EQ("03/15/27", whole.packOut);
  WholeValues none = wholeValuesOf({});
  EXPECT_FALSE(none.hasReceiver || none.hasSender || none.hasSubject || none.returnReceipt);
}

}  // namespace
}  // namespace velmora
