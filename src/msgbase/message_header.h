// Building the 128-byte MessageHeader of a new message, field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/format.h"

namespace velmora {

/// Turns a-z into A-Z in place; every other byte stays.
void upperCaseName(char* name);

/// Upper-cases a receiver or sender in place as it is to be stored: a-z,
/// and with `codePage437Capitals` (the run's text is UTF-8, which brings
/// accented names) also the letters of code page 437 that have a capital
/// there.
void upperCaseStoredName(char* name, bool codePage437Capitals);

/// The echo flag a subject leaves: "NE:" at its start turns it off, "E:"
/// turns it on (upper case only); otherwise `echo` as given.
bool echoForSubject(const char* subject, bool echo);

/// The fill spaces behind a text of `textLength` bytes: 1 to 128, a whole
/// block when the length is already a multiple of 128.
int textFill(int textLength);

/// The header's block count for a text of `textLength` bytes: its text
/// blocks (text and fill) plus the header block.
int blockCountFor(int textLength);

/// Makes the `length` bytes at `text` safe to store where a board looks for
/// an extended header (the start of a message's text, and the first bytes
/// behind the extended header records a message carries): text that
/// begins with the extended header mark FF 40 would be read as a record
/// (setting the receiver, say), so its 0xFF becomes a blank, as -a makes
/// every 0xFF one. Nothing else changes.
void blankExtendedHeaderMark(std::uint8_t* text, std::size_t length);

/// Fills `header` as a new message's header: all spaces first, then status,
/// a reference number of 0, the date (8) and time (5) zero-filled when
/// shorter, receiver and sender in upper case and subject as given (at most
/// 25 each, space-filled), zero bytes at 48-57 and 122-126, the active flag
/// and the echo flag after the subject's override. The message number and
/// the block count are left 0 for the writer. Null texts count as empty.
void buildMessageHeader(std::uint8_t header[message_header::kSize], const char* receiver,
                        const char* sender, const char* subject, const char* date,
                        const char* time, bool receiverOnly, bool echo);

}  // namespace velmora
