// The index formats a base may keep beside it, each described once: where
// its file is, how long one message's entry is, how an entry is made from a
// message and which block an entry names. IndexFiles (the writer's indexes,
// the commit record's saved slots, velmora-base's kill, undelete and
// repair) and inspect's reading of a base work from kIndexFormats; a new
// format is one more IndexKind and one more entry there (ARCHITECTURE.md,
// "Adding an index format", says what else it needs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

/// The formats, in the order the writer writes them: the 14.x `.NDX` (one
/// MbfSingle block number per message), the 15.x `.IDX` (one 64-byte record
/// per message).
enum class IndexKind : std::size_t { kNdx = 0, kIdx = 1 };
inline constexpr std::size_t kIndexKinds = 2;

struct IndexFormat {
  IndexKind kind;
  /// The file: the base's path with this appended (found as the base is).
  const char* suffix;
  /// The bytes of one message's entry; message n's lies at (n - low) times
  /// this.
  std::size_t entrySize;
  /// The entry of the message whose 128-byte header (its number set) lies
  /// in `block` of the base; entrySize bytes.
  void (*encode)(const std::uint8_t* header, std::int32_t block, std::uint8_t* entry);
  /// The block an entry names: negative for a killed message's, 0 for none
  /// (a zero entry, an offset off a block boundary).
  std::int64_t (*blockOf)(const std::uint8_t* entry);
  /// The bytes of an entry that name the block, which kill and undelete
  /// rewrite, and their writing: `block` negative for a killed message.
  std::size_t blockFieldAt;
  std::size_t blockFieldSize;
  void (*encodeBlock)(std::int64_t block, std::uint8_t* field);
  /// The number an entry carries (a killed message's too), or null for a
  /// format whose entries carry none.
  std::int64_t (*numberOf)(const std::uint8_t* entry);
};

/// The longest entry of any format: room for one on the stack.
inline constexpr std::size_t kLargestIndexEntry = 64;

/// Every format, indexed by IndexKind.
extern const IndexFormat kIndexFormats[kIndexKinds];

/// The format of `kind`.
inline const IndexFormat& indexFormat(IndexKind kind) { return kIndexFormats[static_cast<std::size_t>(kind)]; }

/// Where a base keeps several, the one a reader follows first: the `.IDX`,
/// as a 15.x board does (it may have stopped keeping the `.NDX` up to date).
inline constexpr IndexKind kFollowOrder[kIndexKinds] = {IndexKind::kIdx, IndexKind::kNdx};

}  // namespace velmora
