#include "compose/line_reader.h"

#include <cstring>

#include "compose/message_text.h"
#include "compose/plain_bytes.h"
#include "platform/charset.h"

namespace velmora {

namespace {

// True when the file holds nothing but end-of-file marks from `offset` to
// its end, read without moving the file's position. Such a run is the DOS
// end-of-file mark (or XMODEM padding); anything behind the run makes it
// text. A read that fails ends the lines like the file's end and is noted.
bool onlyMarksFrom(LineReader* reader, std::int64_t offset) {
  char look[512];
  for (;;) {
    long count = readAt(reader->file, offset, look, sizeof look);
    if (count < 0) {
      reader->readFailed = true;
      return true;
    }
    if (count == 0) return true;
    for (long i = 0; i < count; ++i) {
      if (look[i] != kEndOfFileMark) return false;
    }
    offset += count;
  }
}

// Reads the block behind the current one. The bytes not yet handed out
// (the first bytes of a UTF-8 character cut by the block's end) move to the
// front of the new block. False when the file has no more.
bool refill(LineReader* reader) {
  if (reader->noMoreBlocks) return false;
  std::size_t kept = reader->fill > reader->cursor ? reader->fill - reader->cursor : 0;
  std::memmove(reader->block, reader->block + reader->cursor, kept);
  reader->blockStart += static_cast<std::int64_t>(reader->cursor);
  reader->cursor = 0;
  reader->fill = kept;
  long count = readFile(reader->file, reader->block + kept, kLineBlockSize - kept);
  if (count < 0) reader->readFailed = true;
  if (count <= 0) {
    reader->noMoreBlocks = true;
    return false;
  }
  std::size_t got = static_cast<std::size_t>(count);
  // A zero byte would end a line's string early; a blank keeps the rest.
  // One search of the block, not one of every line.
  char* fresh = reader->block + kept;
  for (char* zero = fresh;
       (zero = static_cast<char*>(std::memchr(zero, '\0', got - static_cast<std::size_t>(zero - fresh))));) {
    *zero++ = ' ';
  }
  reader->fill = kept + got;
  // readFile only stops short at the end of the file.
  if (reader->fill < kLineBlockSize) reader->noMoreBlocks = true;
  if (reader->endMark == EndMark::kFirstMark) {
    if (const void* mark = std::memchr(reader->block + kept, kEndOfFileMark, got)) {
      reader->fill = static_cast<std::size_t>(static_cast<const char*>(mark) - reader->block);
      reader->noMoreBlocks = true;
    }
  } else if (reader->block[reader->fill - 1] == kEndOfFileMark) {
    // The new bytes end in marks: they are the end-of-file mark if nothing
    // but marks follows them. Marks kept from the block before were text
    // already, or the file would have ended there.
    std::size_t run = reader->fill;
    while (run > kept && reader->block[run - 1] == kEndOfFileMark) --run;
    if (reader->noMoreBlocks ||
        onlyMarksFrom(reader, reader->blockStart + static_cast<std::int64_t>(reader->fill))) {
      reader->fill = run;
      reader->noMoreBlocks = true;
    }
  }
  return reader->fill > reader->cursor;
}

enum class Taken { kCharacter, kNoRoom };

// Takes the character at the cursor, whose first byte is 0x80 or above, into
// `line` as code page 437: a well-formed UTF-8 character as its converted
// bytes, any other byte as it is. kNoRoom when the converted bytes would
// carry the line past `maxBytes`: the character then begins the next piece.
Taken takeUtf8(LineReader* reader, char* line, std::size_t* length, std::size_t maxBytes) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(reader->block + reader->cursor);
  std::size_t need = utf8SequenceLength(*at);
  if (need > 0 && reader->cursor + need > reader->fill) {
    refill(reader);
    at = reinterpret_cast<const unsigned char*>(reader->block + reader->cursor);
  }
  if (need == 0 || reader->cursor + need > reader->fill || !isUtf8Character(at, need)) {
    line[(*length)++] = static_cast<char>(*at);
    ++reader->cursor;
    return Taken::kCharacter;
  }
  char form[kMaxCodePage437Form];
  std::size_t formLength = utf8ToCodePage437(at, need, form);
  if (*length + formLength > maxBytes) return Taken::kNoRoom;
  for (std::size_t i = 0; i < formLength; ++i) {
    // "π" is the board's line end in code page 437; it would split the line.
    line[(*length)++] = form[i] == LineEnd ? '?' : form[i];
  }
  reader->cursor += need;
  return Taken::kCharacter;
}

}  // namespace

void startLines(LineReader* reader, FileHandle file, std::int64_t position, EndMark endMark) {
  reader->file = file;
  reader->endMark = endMark;
  reader->blockStart = position;
  reader->fill = 0;
  reader->cursor = 0;
  reader->noMoreBlocks = false;
  reader->readFailed = false;
  reader->lineFeedAdded = false;
}

bool moveLines(LineReader* reader, std::int64_t position) {
  if (position >= reader->blockStart &&
      position <= reader->blockStart + static_cast<std::int64_t>(reader->fill)) {
    reader->cursor = static_cast<std::size_t>(position - reader->blockStart);
    return true;
  }
  if (!seekTo(reader->file, position)) return false;
  startLines(reader, reader->file, position, reader->endMark);
  return true;
}

bool linesAtEnd(LineReader* reader) {
  return reader->cursor >= reader->fill && !refill(reader);
}

// nextLine where nothing is converted or left out: the bytes up to the line
// feed (or as many as fit) are copied sixteen or eight at a time, not one
// test per byte, and the copy notes the first byte cleanLine may change.
// Zero bytes became blanks when the block was read.
std::size_t nextPlainLine(LineReader* reader, char* line, std::size_t maxBytes, bool endLastLine) {
  std::size_t length = 0;
  std::size_t plainPrefix = 0;
  bool sawChangeable = false;
  bool ended = false;
  while (length < maxBytes) {
    if (reader->cursor >= reader->fill && !refill(reader)) break;
    std::size_t room = maxBytes - length;
    std::size_t left = reader->fill - reader->cursor;
    std::size_t span = left < room ? left : room;
    std::size_t changeable = 0;
    std::size_t take = copyThroughLineFeed(line + length, reader->block + reader->cursor, span, &changeable);
    if (!sawChangeable) {
      plainPrefix = length + changeable;
      sawChangeable = changeable < take;
    }
    length += take;
    reader->cursor += take;
    if (line[length - 1] == '\n') {
      ended = true;
      break;
    }
  }
  reader->lineFeedAdded = length > 0 && !ended && endLastLine && linesAtEnd(reader);
  if (reader->lineFeedAdded) line[length++] = '\n';
  line[length] = '\0';
  reader->plainPrefix = plainPrefix;
  return length;
}

int nextLineByte(LineReader* reader) {
  if (reader->cursor >= reader->fill && !refill(reader)) {
    // As nextLine leaves the reader at the end.
    reader->lineFeedAdded = false;
    reader->plainPrefix = 0;
    return -1;
  }
  return static_cast<unsigned char>(reader->block[reader->cursor]);
}

// nextPlainLine's walk, with a search for the line feed where it copies.
std::size_t skipPlainLine(LineReader* reader, std::size_t maxBytes, bool endLastLine) {
  std::size_t length = 0;
  bool ended = false;
  while (length < maxBytes) {
    if (reader->cursor >= reader->fill && !refill(reader)) break;
    std::size_t room = maxBytes - length;
    std::size_t left = reader->fill - reader->cursor;
    std::size_t span = left < room ? left : room;
    const char* from = reader->block + reader->cursor;
    const char* feed = static_cast<const char*>(std::memchr(from, '\n', span));
    std::size_t take = feed ? static_cast<std::size_t>(feed - from) + 1 : span;
    length += take;
    reader->cursor += take;
    if (feed) {
      ended = true;
      break;
    }
  }
  reader->lineFeedAdded = length > 0 && !ended && endLastLine && linesAtEnd(reader);
  if (reader->lineFeedAdded) ++length;
  reader->plainPrefix = 0;
  return length;
}

std::size_t nextConvertedLine(LineReader* reader, char* line, const LineRules& rules) {
  bool fromUtf8 = rules.fromUtf8;
  std::size_t length = 0;
  bool ended = false;  // a line feed ended the line
  bool noRoom = false;  // the next character's converted bytes did not fit
  while (length < rules.maxBytes && !ended && !noRoom) {
    if (reader->cursor >= reader->fill && !refill(reader)) break;
    while (reader->cursor < reader->fill && length < rules.maxBytes) {
      if (fromUtf8 && static_cast<unsigned char>(reader->block[reader->cursor]) >= 0x80) {
        noRoom = takeUtf8(reader, line, &length, rules.maxBytes) == Taken::kNoRoom;
        if (noRoom) break;
        continue;
      }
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
  reader->lineFeedAdded = length > 0 && !ended && rules.endLastLine && linesAtEnd(reader);
  if (reader->lineFeedAdded) line[length++] = '\n';
  line[length] = '\0';
  reader->plainPrefix = 0;
  return length;
}

}  // namespace velmora
