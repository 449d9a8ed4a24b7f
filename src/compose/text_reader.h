// Text files as message bodies, in parts, with their header lines.
#pragma once

#include <cstdint>

#include "compose/draft.h"
#include "compose/line_reader.h"
#include "core/failure.h"
#include "platform/kept_file.h"
#include "platform/files.h"

namespace velmora {

/// The reader of text files in parts, owned by the driver: the file being
/// read stays open from one part to the next while it is unchanged, and the
/// next part usually lies in the block its first part read.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Fills the draft's body with one part of the text file at `path`,
  /// starting at `position` (0: the first part, which also reads the header
  /// lines of the whole file). Returns the position of the next part, 0
  /// when the file is done. The file stays open between the parts of one
  /// file; a part that fails closes it.
  Result<std::uint32_t> readPart(Draft& draft, const char* path, std::uint32_t position);

 private:
  /// Where a line taken into the part lies: the body's length before and
  /// after it, and the next part's start in front of it and behind it. A
  /// first part is cut back by these to leave room for the extended header
  /// records its header lines ask for, wherever in the file they stand.
  struct TakenLine {
    std::uint16_t before = 0;
    std::uint16_t after = 0;
    std::int64_t resumeBefore = 0;
    std::int64_t resumeAfter = 0;
  };
  static constexpr int kMostPartLines = 94;

  LineReader lines_;
  KeptFile kept_;
  char line_[kLineBufferSize];
  TakenLine taken_[kMostPartLines];
};

/// Tests a cleaned line of a first part against the header keywords ("TO:",
/// "FROM:", "SUBJECT:", "PRIVATE:", "PUBLIC:", "ECHO:", "NOECHO:", "CC:",
/// "DATE:", "TIME:", "RETURN-RECEIPT:", "PACKOUT:") and applies it to the
/// draft's values. True if it is a header line, whether or not its value was
/// used. Fails when a "CC: !LIST" file cannot be read, and with code 5 and
/// a text that begins with ": " (the caller puts the file's name in front)
/// when a "PACKOUT:" date is no calendar day.
Result<bool> applyHeaderLine(Draft& draft, const char* line);

/// Sets the draft's date and time from the last write of an open file (the
/// run's start when the system cannot convert it).
void setDateFromFile(Draft& draft, FileHandle file);

/// Adds one carbon-copy entry per usable line of the list file `name`
/// (read as a DOS text file, 99 bytes a read). Carbon copies beyond the 24
/// the list holds are not taken. Fails with code 2 when it cannot be opened.
Status readCcListFile(Draft& draft, const char* name);

}  // namespace velmora
