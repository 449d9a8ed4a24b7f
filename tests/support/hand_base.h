// A message base laid out by hand, byte by byte as the board's own
// documentation (MSGS.DOC, HEADERS.DOC) gives it, for the tests of the
// reading side: message headers, PCBoard 15.x extended headers at the
// start of a text, the .NDX and the .IDX. Nothing here goes through the
// program's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mbf_bytes.h"
#include "name_field.h"

namespace velmora::testing {

/// One extended header, 72 bytes: FF 40, the function blank-filled to 7,
/// ':', the text blank-filled to 60, the status and the line end.
inline std::string extendedRecord(const std::string& function, const std::string& text, char status = 'N',
                                  char end = '\xE3') {
  return "\xFF\x40" + padded(function, 7) + ":" + padded(text, 60) + status + end;
}

/// A message as a test lays it out. Every message is dated 04-05-24 (day
/// 45386 in the .IDX).
struct HandMessage {
  std::int32_t number = 1;
  char status = ' ';
  std::string receiver = "ALL", sender = "SYSOP", subject = "Hello";
  std::string time = "12:00";
  std::uint8_t extendedStatus = 0;  ///< byte 126
  std::string text;                 ///< as stored: extended headers, then the lines
  int blocks = 0;                   ///< the block count; 0: header and the text's blocks
  /// Text blocks stored: 0 as many as the text needs; fewer cut the text,
  /// more than the block count takes in hold bytes that run on past it.
  int storedBlocks = 0;
};

inline int textBlocks(const HandMessage& m) { return static_cast<int>((m.text.size() + 127) / 128); }

/// The message's 128-byte header and its text blocks, the text filled up
/// with blanks.
inline std::string handMessage(const HandMessage& m) {
  std::string h;
  h += m.status;                                  //   0 status
  h += mbf(m.number);                             //   1 number
  h += mbf(0);                                    //   5 reference
  h += static_cast<char>(m.blocks ? m.blocks : 1 + textBlocks(m));  // 9 blocks, the header's included
  h += "04-05-24";                                //  10 date
  h += padded(m.time, 5);                         //  18 time
  h += padded(m.receiver);                        //  23 receiver
  h += mbf(0) + padded("", 5) + ' ';              //  48 reply date, time and flag
  h += padded(m.sender);                          //  58 sender
  h += padded(m.subject);                         //  83 subject
  h += padded("", 12);                            // 108 password
  h += "\xE1 ";                                   // 120 active, 121 no echo
  h += std::string(4, '\0');                      // 122 reserved
  h += static_cast<char>(m.extendedStatus);       // 126 extended status
  h += '\0';                                      // 127 reserved
  std::size_t stored = static_cast<std::size_t>(m.storedBlocks ? m.storedBlocks : textBlocks(m)) * 128;
  if (stored < m.text.size()) return h + m.text.substr(0, stored);
  return h + m.text + std::string(stored - m.text.size(), ' ');
}

/// The three files of a base of `messages`, numbered low to high in order,
/// the first at block 2, every one active and indexed.
struct HandBase {
  std::string base, ndx, idx;
};

inline std::string littleEndian32(std::int32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return out;
}

inline HandBase handBase(const std::vector<HandMessage>& messages) {
  HandBase b;
  std::int32_t high = messages.empty() ? 0 : messages.back().number;
  std::int32_t low = messages.empty() ? 1 : messages.front().number;
  b.base = mbf(high) + mbf(low) + mbf(static_cast<std::int32_t>(messages.size())) + std::string(116, ' ');
  for (const HandMessage& m : messages) {
    std::int32_t block = static_cast<std::int32_t>(b.base.size() / 128) + 1;
    b.ndx += mbf(block);
    // The .IDX: offset, number, receiver, sender, status, day number
    // (45386 = 04-05-24, little-endian), 3 reserved bytes.
    b.idx += littleEndian32((block - 1) * 128) + littleEndian32(m.number) + padded(m.receiver) + padded(m.sender) +
             m.status + std::string("\x4A\xB1", 2) + std::string(3, '\0');
    b.base += handMessage(m);
  }
  return b;
}

}  // namespace velmora::testing
