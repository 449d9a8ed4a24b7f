// The message base writer: appends one message at a time.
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

}  // namespace velmora
