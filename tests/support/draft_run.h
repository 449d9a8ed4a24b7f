// What a driver owns while a reader builds a message, for the readers'
// tests: the run's settings and start, the body and the header values, and
// the draft over them.
#pragma once

#include "compose/draft.h"
#include "compose/message_text.h"
#include "core/run_settings.h"

#include <gtest/gtest.h>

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

/// A reader's test: the run's state and the reader, owned by each test as
/// the driver owns them, with short names for what the reader fills.
template <class Reader>
class ReaderTest : public ::testing::Test {
 protected:
  DraftRun run;
  RunSettings& runSettings = run.settings;
  RunStart& runStart = run.start;
  MessageText& messageText = run.text;
  MessageFields& messageFields = run.fields;
  Draft& draft = run.draft;
  Reader reader;
};

}  // namespace velmora::testing
