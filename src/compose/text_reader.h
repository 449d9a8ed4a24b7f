// Text files as message bodies, in parts, with their header lines.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "compose/message_text.h"
#include "core/run_settings.h"
#include "platform/files.h"

namespace velmora {

/// Entries of the carbon-copy list: entry 0 is the main receiver, 1-24 the
/// carbon copies.
constexpr int kCcEntries = 25;
constexpr int kCcEntrySize = 100;

/// The header values of the message being built.
struct MessageFields {
  std::uint16_t receiverOnly = 0;  ///< 1: private
  std::uint16_t echo = 0;          ///< 1: echoed
  std::uint16_t ccCount = 0;       ///< index of the last ccList entry in use; 0: none
  char mainReceiver[kNameLength + 1] = "";
  char receiver[kNameLength + 1] = "";  ///< of the copy being posted
  char sender[kNameLength + 1] = "";
  char subject[kNameLength + 1] = "";
  char date[9] = "";  ///< mm-dd-yy
  char time[6] = "";  ///< hh:mm
  char ccList[kCcEntries][kCcEntrySize] = {};
};

/// What a reader needs to build one message: the run's settings and start,
/// which it only reads, and the message's body and header values, which it
/// fills. The driver owns the body and the values.
struct Draft {
  const RunSettings& settings;
  const RunStart& start;
  MessageText& text;
  MessageFields& fields;
};

/// Fills the draft's body with one part of the text file at `path`, starting at
/// `position` (0: the first part, which also reads the header lines of the
/// whole file). Returns the position of the next part, 0 when the file is
/// done. The file stays open between the parts of one file.
Result<std::uint32_t> readTextPart(Draft& draft, const char* path, std::uint32_t position);

/// Tests a cleaned line of a first part against the header keywords ("TO:",
/// "FROM:", "SUBJECT:", "PRIVATE:", "PUBLIC:", "ECHO:", "NOECHO:", "CC:",
/// "DATE:", "TIME:") and applies it to the draft's values. True if it is a header
/// line, whether or not its value was used. Fails when a "CC: !LIST" file
/// cannot be read.
Result<bool> applyHeaderLine(Draft& draft, const char* line);

/// Sets the draft's date and time from the last write of an open file (the
/// run's start when the system cannot convert it).
void setDateFromFile(Draft& draft, FileHandle file);

/// Adds one carbon-copy entry per usable line of the list file `name`
/// (read as a DOS text file, 99 bytes a read). Carbon copies beyond the 24
/// the list holds are not taken. Fails with code 2 when it cannot be opened.
Status readCcListFile(Draft& draft, const char* name);

}  // namespace velmora
