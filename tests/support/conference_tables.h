// The board's conference tables CNAMES.@@@ and CNAMES.ADD, as a 15.x board
// writes them, for tests of the conference lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

/// CNAMES.@@@ as the board writes it: the record size `size` (2 bytes,
/// little-endian), then `count` records of `size` bytes, conference i's
/// MsgFile `paths[i]` (32 bytes, zero-padded) at record offset 27 behind its
/// name; every other byte zero.
inline std::string boardCnames(std::uint16_t size, const std::vector<std::string>& paths,
                               std::size_t count) {
  std::string bytes(2 + std::size_t{size} * count, '\0');
  bytes[0] = static_cast<char>(size & 0xFF);
  bytes[1] = static_cast<char>(size >> 8);
  for (std::size_t i = 0; i < paths.size() && i < count; ++i) {
    std::string name = "CONF " + std::to_string(i);
    bytes.replace(2 + i * size, name.size(), name);
    bytes.replace(2 + i * size + 27, paths[i].size(), paths[i]);
  }
  return bytes;
}

/// One 256-byte CNAMES.ADD record: ForceEcho at 0, AttachLoc at 54 (32
/// bytes, zero-padded); every other field filled with 0xEE, so that only
/// those two offsets can give what is read of them.
inline std::string cnamesAddRecord(char forceEcho, const std::string& attachLoc) {
  std::string record(256, '\xEE');
  record[0] = forceEcho;
  record.replace(54, 32, std::string(32, '\0'));
  record.replace(54, attachLoc.size(), attachLoc);
  return record;
}

}  // namespace velmora::testing
