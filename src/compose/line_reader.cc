#include "compose/line_reader.h"

#include <cstring>

namespace velmora {

namespace {

// Reads the block behind the current one. False when the file has no more.
bool refill(LineReader* reader) {
  if (reader->noMoreBlocks) return false;
  reader->blockStart += static_cast<std::int64_t>(reader->fill);
  reader->cursor = 0;
  reader->fill = 0;
  long count = readFile(reader->file, reader->block, kLineBlockSize);
  if (count < 0) reader->readFailed = true;
  if (count <= 0) {
    reader->noMoreBlocks = true;
    return false;
  }
  reader->fill = static_cast<std::size_t>(count);
  // readFile only stops short at the end of the file.
  if (reader->fill < kLineBlockSize) reader->noMoreBlocks = true;
  if (const void* mark = std::memchr(reader->block, kEndOfFileMark, reader->fill)) {
    reader->fill = static_cast<std::size_t>(static_cast<const char*>(mark) - reader->block);
    reader->noMoreBlocks = true;
  }
  return reader->fill > 0;
}

}  // namespace

void startLines(LineReader* reader, FileHandle file, std::int64_t position) {
  reader->file = file;
  reader->blockStart = position;
  reader->fill = 0;
  reader->cursor = 0;
  reader->noMoreBlocks = false;
  reader->readFailed = false;
}

bool moveLines(LineReader* reader, std::int64_t position) {
  if (position >= reader->blockStart &&
      position <= reader->blockStart + static_cast<std::int64_t>(reader->fill)) {
    reader->cursor = static_cast<std::size_t>(position - reader->blockStart);
    return true;
  }
  if (!seekTo(reader->file, position)) return false;
  startLines(reader, reader->file, position);
  return true;
}

bool linesAtEnd(LineReader* reader) {
  return reader->cursor >= reader->fill && !refill(reader);
}

std::size_t nextLine(LineReader* reader, char* line, const LineRules& rules) {
  std::size_t length = 0;
  bool ended = false;  // a line feed ended the line
  while (length < rules.maxBytes && !ended) {
    if (reader->cursor >= reader->fill && !refill(reader)) break;
    while (reader->cursor < reader->fill && length < rules.maxBytes) {
      char c = reader->block[reader->cursor++];
      if (c == '\r' && rules.dropCarriageReturns) continue;
      // A zero byte would end the line's string early; a blank keeps the rest.
      line[length++] = c == '\0' ? ' ' : c;
      if (c == '\n') {
        ended = true;
        break;
      }
    }
  }
  if (length > 0 && !ended && rules.endLastLine && linesAtEnd(reader)) {
    line[length++] = '\n';
  }
  line[length] = '\0';
  return length;
}

}  // namespace velmora
