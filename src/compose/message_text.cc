#include "compose/message_text.h"

#include <cstdlib>

namespace velmora {

char MessageText[kMessageTextSize];
std::uint16_t textLength;
char startDate[9];
char startTime[6];
char idTaglineText[80];

// Placeholders until composition lands.
void cleanLine(char*, std::size_t) { std::abort(); }
void buildIdTagline() {}
void buildIdTaglineAt(const LocalDateTime&) {}
void arrangeTaglines(char*, char) { std::abort(); }
void appendIdTagline() { std::abort(); }

}  // namespace velmora
