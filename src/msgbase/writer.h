// The message base writer: appends one message at a time.
//
// The base file and its index stay open from one message to the next. For
// each message the writer takes the lock on bytes 16-21 of the base (the
// BaseHeader's lock field, an fcntl write lock that other programs see),
// reads the BaseHeader, numbers the message (refusing a header that its own
// index and messages show to be set back), writes its index entry, appends
// its header and text in one write, rewrites the BaseHeader, unlocks and
// writes both files out to the disk.
#pragma once

#include <cstdint>

namespace velmora {

/// Appends one message to the base at `basePath` and its index
/// (basePath + ".NDX"), and returns the number it was given. Upper-cases
/// `receiver` and `sender` in place. Writes the fill spaces into `text`
/// behind `textLength`, so `text` must hold (textLength / 128 + 1) * 128
/// bytes; textLength must be below 8064. A null `basePath` is the closing
/// call: it closes both files and returns 0. Ends the run on every failure.
std::int32_t postMessage(char* receiver, char* sender, const char* subject, const char* date,
                         const char* time, bool fastInsert, const char* basePath,
                         char* text, std::uint16_t textLength, bool receiverOnly, bool echo);

class Journal;

/// The journal the writer keeps (VELMORA_JOURNAL), or null for none: a
/// message it knows as posted to the base is skipped (postMessage returns
/// 0), every other one is recorded in it once committed. Under fast insert
/// the base and index are then written out to the disk before the record.
void setJournal(Journal* journal);

/// Tests only: `observer` is called with the retry number (1 to 30) after
/// each lock notice, so a test can release a lock it holds at a chosen retry.
/// Null removes it.
void setLockRetryObserverForTesting(void (*observer)(int retry));

}  // namespace velmora
