/*
 * Keeps one string per note, indexed by its RunNote value, so walking the array gives the enum's
 * order.
 */
#include "core/run_notes.h"

#include <utility>

#include "core/identity.h"

namespace velmora {

void RunNotes::tell(RunNote note, std::string text) {
  std::string& kept = texts_[static_cast<std::size_t>(note)];
  // An empty text leaves the note untold.
  if (kept.empty()) kept = std::move(text);
}

std::string RunNotes::lines() const {
  std::string lines;
  for (const std::string& text : texts_) {
    if (!text.empty()) lines += std::string(kProgramName) + ": " + text + "\n";
  }
  return lines;
}

}  // namespace velmora
