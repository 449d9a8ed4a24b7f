// The damage campaign: a small base is posted to on one of the three index
// layouts (.NDX alone, .IDX alone, both), a few bytes or bits of its
// header, its message headers and its index entries are changed, and the
// writer posts again. Shared by the fuzz target (damage_fuzz.cc) and a
// seeded run among the reliability tests.
//
// One case is read from bytes:
//   byte 0  bits 0-1 the layout (0 .NDX alone, 1 .IDX alone, 2 both; 3 is
//           both too), bit 2 the new posting under fast insert, bits 3-4
//           how many messages it posts (1 to 3), bit 5 a .NDX made with
//           room for 4096 entries (as velmora-base create makes it)
//   byte 1  the messages of the base: 4 + byte % 9 (4 to 12)
//   then up to 4 changes of 3 bytes each: the place (bits 0-1: 0 the base
//           header, 1 a message header, 2 a message's .NDX entry, 3 its
//           .IDX record; the rest: which message), the offset inside it
//           (cut to the base header's first 16 bytes, 128, 4 or 64), and
//           the bits flipped there (0 flips bit 7). A change of an index
//           the layout lacks goes to the message's header instead.
//
// The property: no crash and no sanitizer report (the fuzz build watches
// for those), and either the posting is refused with code 4 and every file
// is byte for byte as the damage left it, or it goes through and every
// message whose blocks and index entries the damage did not touch keeps
// its blocks byte for byte and its entries in its own slots (under the low
// number the base had before the damage), so a reader reaches it as
// before. A commit that posts its first messages and is then refused with
// code 4 at a later one (the writer's rule for a message the header
// refuses) is held to the second form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::fuzz {

/// What came of one case.
struct DamageVerdict {
  bool posted = false;       ///< the new posting went through
  int code = 0;              ///< its failure's exit code when it did not (0 when it did)
  bool sound = true;         ///< the property held
  /// The damage left a header whose high number is below the messages the
  /// base holds (set back over complete messages).
  bool highSetBack = false;
  std::string description;   ///< the layout, the changes, the outcome and what failed
};

/// Runs the case that `data` describes with its files in `folder` (which
/// must exist; the files DAMAGED, DAMAGED.NDX and DAMAGED.IDX there are
/// replaced).
DamageVerdict runDamageCase(const std::uint8_t* data, std::size_t size, const std::string& folder);

}  // namespace velmora::fuzz
