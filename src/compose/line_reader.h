// Lines of an input file, read in large blocks and split here, so that a
// file of many megabytes costs one read per block and not one per line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace velmora {

/// Bytes read from the file at a time. A part of a text file is at most 94
/// lines of 255 bytes, so a later part rarely needs a second block.
constexpr std::size_t kLineBlockSize = 16384;

/// The end-of-file mark of DOS text files (Ctrl-Z), also the padding of
/// files received by XMODEM.
constexpr char kEndOfFileMark = 0x1A;

/// Which end-of-file marks end a file's text.
enum class EndMark {
  /// Read as a DOS text stream: the first mark ends the text, and nothing
  /// behind it is read (@list and carbon-copy list files).
  kFirstMark,
  /// Only a run of marks that reaches the end of the file is left out; a
  /// mark elsewhere (files joined with copy /b, a Ctrl-Z typed into a text)
  /// is a byte of the text like any other control byte.
  kTrailingRun,
};

/// One file's lines: the open file, the block read last and where in it the
/// next line begins.
struct LineReader {
  FileHandle file = kNoFile;
  std::int64_t blockStart = 0;  ///< file offset of block[0]
  std::size_t fill = 0;         ///< bytes of block in use
  std::size_t cursor = 0;       ///< index in block of the next line's first byte
  bool noMoreBlocks = false;    ///< the file's end or its end-of-file mark is in block
  bool readFailed = false;      ///< a read of the file failed; the lines ended there
  EndMark endMark = EndMark::kTrailingRun;
  bool lineFeedAdded = false;   ///< the last line was the file's last, without a line feed
  /// In the last line handed out, no byte before this index is below 0x20
  /// or 0xFF (cleanLine's search may begin there); 0 when not known.
  std::size_t plainPrefix = 0;
  char block[kLineBlockSize];
};

/// How nextLine hands out a line.
struct LineRules {
  std::size_t maxBytes;           ///< a longer line arrives in pieces of this many bytes
  bool dropCarriageReturns;       ///< read as a DOS text file: CR bytes are left out
  bool endLastLine;               ///< a last line without a line feed gets one
  /// The file is UTF-8 text the sysop writes (VELMORA_CHARSET=utf-8 on a
  /// text file, capture, answer file or list, never a file the board
  /// writes): its UTF-8 characters arrive as code page 437, and maxBytes
  /// counts the converted bytes. Bytes that are no UTF-8 pass as they are.
  bool fromUtf8 = false;
};

/// Starts reading `file` at `position`, which must be where the file's
/// read position stands, with `endMark` deciding where its text ends.
void startLines(LineReader* reader, FileHandle file, std::int64_t position, EndMark endMark);

/// Goes on reading at `position`: inside the block read last no read is
/// needed, otherwise the file is positioned there. False if that fails.
bool moveLines(LineReader* reader, std::int64_t position);

/// The next line, with its line feed, at most rules.maxBytes bytes (plus the
/// line feed endLastLine adds), zero-terminated in `line`, which must hold
/// maxBytes + 2 bytes. A zero byte of the file becomes a blank, so that
/// nothing behind it is lost. Returns its length; 0 at the end of the file's
/// text (see EndMark).
inline std::size_t nextLine(LineReader* reader, char* line, const LineRules& rules);

/// nextLine for a file whose bytes are taken as they are (no UTF-8, no
/// carriage return left out): copied sixteen or eight bytes at a time.
std::size_t nextPlainLine(LineReader* reader, char* line, std::size_t maxBytes, bool endLastLine);
/// nextLine for the others, one byte at a time.
std::size_t nextConvertedLine(LineReader* reader, char* line, const LineRules& rules);

/// Whether nextLine takes the file's bytes as they are (nextPlainLine).
constexpr bool takesBytesAsTheyAre(const LineRules& rules) {
  return !rules.fromUtf8 && !rules.dropCarriageReturns;
}
/// The first byte of the line nextLine would hand out next (after the
/// change of a zero byte to a blank), or -1 at the end of the file's text,
/// where it leaves the reader as nextLine would.
int nextLineByte(LineReader* reader);
/// Passes over the line nextPlainLine would hand out next, without copying
/// it: the reader ends where nextPlainLine would leave it, and the length
/// is the one it would return (plainPrefix alone tells nothing of it). For
/// a reader that wants only some of the lines, told by their first byte.
/// Its plain form is nextPlainLine itself; a test holds them together.
std::size_t skipPlainLine(LineReader* reader, std::size_t maxBytes, bool endLastLine);

inline std::size_t nextLine(LineReader* reader, char* line, const LineRules& rules) {
  if (takesBytesAsTheyAre(rules)) {
    return nextPlainLine(reader, line, rules.maxBytes, rules.endLastLine);
  }
  return nextConvertedLine(reader, line, rules);
}

/// The file offset just behind the last line nextLine handed out.
inline std::int64_t linePosition(const LineReader& reader) {
  return reader.blockStart + static_cast<std::int64_t>(reader.cursor);
}

/// True when no line follows.
bool linesAtEnd(LineReader* reader);

}  // namespace velmora
