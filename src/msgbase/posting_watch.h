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
};

}  // namespace velmora
