// What a run tells on standard error once, however many of its messages
// gave rise to it: the notes of the run.
//
// The run owns one RunNotes and hands it down to its drivers, which tell it
// what they meet; nothing is written as it is told. The run's end (the
// report routine endRun calls after it has put the screen back, however the
// run ends, a failure or a stop included) writes the lines, so a note never
// tears the status screen and is never lost with the run's failure. Each
// note is told once, with the text it was first told with, and the lines
// come in the order of RunNote, whatever order the run met them in.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace velmora {

/// The notes a run can tell, in the order they are written.
enum class RunNote : std::size_t {
  /// A NOECHO: line in a conference whose CNAMES.ADD record says ForceEcho
  /// (the first file that had one named).
  kNoEchoNotFollowed,
  /// A name or subject read as UTF-8 text went into the base unconverted,
  /// as VELMORA_CHARSET=utf-8 was not given.
  kUnconvertedUtf8Name,
  /// A return receipt or PACKOUT date asked where the base gets no extended
  /// headers.
  kNoExtendedHeaders,
  /// A return receipt asked for a public message.
  kPublicReturnReceipt,
  kCount  ///< the number of notes; a new note goes before it
};

class RunNotes {
 public:
  /// Keeps `text` (the note without "VELMORA: " and without a line end) as
  /// what the run tells of `note`, unless `note` was told before: the first
  /// text stands.
  void tell(RunNote note, std::string text);
  /// Whether `note` was told.
  bool told(RunNote note) const { return !texts_[static_cast<std::size_t>(note)].empty(); }
  /// The lines for standard error, "VELMORA: text\n" each, in RunNote's
  /// order; "" when nothing was told.
  std::string lines() const;

 private:
  std::array<std::string, static_cast<std::size_t>(RunNote::kCount)> texts_;
};

}  // namespace velmora
