// What the run hears of the messages it hands to the writer: each message
// queued, left out by the journal or committed, and each input file whose
// messages have all been handed over. The run keeps its tally and its log
// from these, and moves a file aside once every message of it is committed.
#pragma once

#include <cstdint>

#include "msgbase/receipt.h"

namespace velmora {

class PostingWatch {
 public:
  virtual ~PostingWatch() = default;
  /// `source`'s message was queued for the next commit.
  virtual void queued(const MessageSource& source) = 0;
  /// `source`'s message was left out: the journal holds it as committed to
  /// this base already.
  virtual void skipped(const MessageSource& source) = 0;
  /// `source`'s message, queued, was left out at its commit: a run sharing
  /// the journal committed it to this base meanwhile. It counts as skipped,
  /// no longer as queued.
  virtual void leftOut(const MessageSource& source) = 0;
  /// `source`'s message was committed with `number`, its receipt and journal
  /// lines written (in a dry run: planned with that number).
  virtual void committed(const MessageSource& source, std::int32_t number) = 0;
  /// The driver handed over every message of the input file `file` (the
  /// pointer its messages' sources carry).
  virtual void fileEnded(const char* file) = 0;
  /// The driver met something the run's end should tell on standard error,
  /// one of the notes below; the same note is told once.
  virtual void noted(const char* note) = 0;
};

/// A return receipt or PACKOUT date asked where the base gets no extended
/// headers.
inline constexpr char kNoExtendedHeadersNote[] =
    "return receipts and PACKOUT: dates ignored: this base gets no extended headers (it has no .IDX; "
    "VELMORA_EXTENDED=yes writes them)";
/// A return receipt asked for a public message.
inline constexpr char kPublicReturnReceiptNote[] =
    "return receipt ignored on public messages: only a receiver-only message asks for one";

}  // namespace velmora
