// What the files of inspect share: inspect.cc reads the base,
// inspect_check.cc checks it (inspect_indexes.cc its indexes,
// inspect_extended.cc the messages' extended headers), inspect_format.cc
// prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/inspect.h"

namespace velmora::inspect_parts {

/// The findings of a check, as its parts add them.
struct Findings {
  std::vector<CheckFinding> list;
  void problem(const std::string& text) { list.push_back({false, text}); }
  void warning(const std::string& text) { list.push_back({true, text}); }
};

/// Control bytes would garble a terminal: `text` with them as dots.
std::string printable(const std::string& text);
/// printable(text), padded with blanks to `width`.
std::string padded(const std::string& text, std::size_t width);

// What a commit stopped before its header rewrite leaves behind the last
// announced message, as the writer looks for it: the messages numbered
// high + 1, high + 2, ... last in the file, no more than one commit
// appends (fitsOneCommit, the writer's bound). Its last message may be cut
// at a block boundary by a kill in the middle of its write, and after a
// power failure the blocks that never reached the disk read as zeros: from
// a whole block of zeros on, the rest of the file counts as the tail.
struct TailShape {
  std::size_t from = 0;      ///< the first message of the tail in `messages`
  std::int64_t count = 0;    ///< whole messages in it
  std::int64_t start = 0;    ///< its offset in the file
  bool cutShort = false;     ///< the walk ended in a cut message of the next number
  bool endsAsLeftover = false;  ///< within one commit: what the next posting may cut
  /// Whole messages numbered on from high, each indexed, last in the file
  /// (an incomplete tail may follow), of any number: what the next posting
  /// refuses without a record.
  bool wholeBehind = false;
};

/// What breaks the layout of whole extended header `i` (from 0) of `m`, as
/// its storedText holds it: "" when nothing, else "no colon at its byte 9"
/// and what its line end is.
std::string extendedRecordFault(const MessageRecord& m, std::size_t i);
/// The kinds byte 126 announces, "TO, SUBJECT", or "none".
std::string extendedBitNames(std::uint8_t status);
/// Each message's extended headers against its byte 126 and its blocks.
void checkExtendedHeaders(const std::vector<MessageRecord>& messages, Findings& f);

TailShape shapeOfTail(const BaseSummary& summary, const std::vector<MessageRecord>& messages);

}  // namespace velmora::inspect_parts
