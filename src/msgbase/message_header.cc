/*
 * Fills the fixed fields of a new message's header and works out how its text is padded and
 * counted in blocks. Text fields go through one bounded copy that cuts long values and fills short
 * ones, and the echo flag depends on the subject's first characters. The block count is derived
 * from the fill, while the name and text helpers edit the caller's buffer in place.
 */
#include "msgbase/message_header.h"

#include <cstring>

#include "msgbase/mbf.h"
#include "platform/cp437_case.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

// Copies at most `width` bytes of `text` (up to its terminator) to `field`
// and fills the rest with `fill`.
void putField(std::uint8_t* field, int width, const char* text, std::uint8_t fill, bool upper) {
  // A null text skips the loop, so the whole field becomes fill; no terminator is stored when the
  // text takes all `width` bytes.
  int i = 0;
  for (; text && i < width && text[i] != '\0'; ++i) {
    char c = text[i];
    if (upper) c = upperAscii(c);
    field[i] = static_cast<std::uint8_t>(c);
  }
  for (; i < width; ++i) field[i] = fill;
}

}  // namespace

void upperCaseName(char* name) {
  if (!name) return;
  for (; *name; ++name) {
    *name = upperAscii(*name);
  }
}

void upperCaseStoredName(char* name, bool codePage437Capitals) {
  upperCaseName(name);
  if (codePage437Capitals) upperCaseCodePage437Name(name);
}

bool echoForSubject(const char* subject, bool echo) {
  if (!subject) return echo;
  if (std::strncmp(subject, "NE:", 3) == 0) return false;
  if (std::strncmp(subject, "E:", 2) == 0) return true;
  return echo;
}

int textFill(int textLength) { return kBlockSize - textLength % kBlockSize; }

// 129 bytes take 127 of fill: 256 / 128 + 1 = 3.
int blockCountFor(int textLength) { return (textLength + textFill(textLength)) / kBlockSize + 1; }

void buildMessageHeader(std::uint8_t header[message_header::kSize], const char* receiver,
                        const char* sender, const char* subject, const char* date,
                        const char* time, bool receiverOnly, bool echo) {
  using namespace message_header;
  std::memset(header, ' ', kSize);
  header[kStatus] = receiverOnly ? kReceiverOnly : kPublic;
  longToMbf(0, header + kNumber);
  longToMbf(0, header + kReference);
  header[kBlockCount] = 0;
  putField(header + kDate, kDateLength, date, 0, false);
  putField(header + kTime, kTimeLength, time, 0, false);
  putField(header + kReceiver, kNameLength, receiver, ' ', true);
  std::memset(header + kReply, 0, kReplyLength);
  putField(header + kSender, kNameLength, sender, ' ', true);
  putField(header + kSubject, kNameLength, subject, ' ', false);
  std::memset(header + kPassword, ' ', kPasswordLength);
  header[kActiveFlag] = kActive;
  // The prefix that decides the flag stays in the stored subject.
  header[kEchoFlag] = echoForSubject(subject, echo) ? kEcho : ' ';
  std::memset(header + kZeros, 0, kZerosLength);
  header[kLast] = ' ';
}

void blankExtendedHeaderMark(std::uint8_t* text, std::size_t length) {
  // The length test comes first, so a text shorter than the mark is never read.
  if (length >= sizeof kExtendedHeaderMark && text[0] == kExtendedHeaderMark[0] &&
      text[1] == kExtendedHeaderMark[1]) {
    text[0] = ' ';
  }
}

}  // namespace velmora
