// What a driver owns while a reader builds a message, for the readers'
// tests: the run's settings and start, the body and the header values, and
// the draft over them.
#pragma once

#include "compose/draft.h"
#include "compose/message_text.h"
#include "core/run_settings.h"

namespace velmora::testing {

struct DraftRun {
  RunSettings settings;
  RunStart start;
  MessageText text;
  MessageFields fields;
  Draft draft{settings, start, text, fields};

  DraftRun() = default;
  DraftRun(const DraftRun&) = delete;
  DraftRun& operator=(const DraftRun&) = delete;
};

}  // namespace velmora::testing
