#include "front/run_report.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The log line: the run's date and time, the base, what was posted, the
// journal's skips with their file names, what stays and why, and the exit
// with its cause; control bytes written as "?", lists cut to fit a line.
TEST(RunReport, TheLogLineSaysWhatTheRunDid) {
  RunSettings settings;
  copyField(settings.messageBasePath, sizeof settings.messageBasePath, "/srv/pcb/MSGS");
  FileList files;
  const char* names[] = {"/r/A.TXT", "/r/B.TXT", "/r/C\x1b[2J.TXT", "/r/D.TXT", "/r/E.TXT"};
  for (const char* name : names) copyField(files.entries[files.fileCount++], kFileEntryLength + 1, name);
  files.unmatched = {"X*.TXT"};
  files.leftCount = 2;
  files.leftNames = {"/r/F.TXT", "/r/G.TXT"};
  RunReport report(LocalDateTime{2026, 12, 1, 5, 30, 7});
  report.setRun(settings, files, nullptr);
  const char* a = files.entries[0];
  const char* b = files.entries[1];
  const char* c = files.entries[2];
  const char* d = files.entries[3];
  // A: two messages committed; B: left out by the journal; C: one of two
  // committed, then the run failed; D: queued, not committed.
  report.queued({"text", a, 1, false});
  report.queued({"text", a, 1, true});
  report.committed({"text", a, 1, false}, 41);
  report.committed({"text", a, 1, true}, 42);
  report.fileEnded(a);
  report.skipped({"text", b, 1, false});
  report.fileEnded(b);
  report.queued({"text", c, 1, false});
  report.committed({"text", c, 1, false}, 43);
  report.queued({"text", c, 2, false});
  report.queued({"text", d, 1, false});
  // E: queued, then left out at its commit: a run sharing the journal
  // posted it meanwhile.
  const char* e = files.entries[4];
  report.queued({"text", e, 1, false});
  report.leftOut({"text", e, 1, false});
  report.fileEnded(e);
  EXPECT_EQ(
      "2026-12-01 05:30:07 VELMORA 2.20 base /srv/pcb/MSGS: posted 3 messages, 41-43, from 2 files; "
      "the journal skipped 2 messages already posted, of 2 files: B.TXT, E.TXT; "
      "partly posted, left in place: /r/C?[2J.TXT (1 message posted); not posted, left in place: D.TXT; "
      "no file matches: X*.TXT; "
      "2 files left for the next run (a run takes 249): F.TXT, G.TXT; "
      "exit 13 Unexpected DOS Error [No space left on device]: a\?b\n",
      report.logLine(13, "Unexpected DOS Error [No space left on device]", "a\ab"));
  EXPECT_EQ("VELMORA: 2 files left for the next run (a run takes 249)\n", report.notes());

  // Long lists are cut: the line stays within its bound and says how many
  // more there were.
  files.leftCount = 5000;
  files.leftNames.assign(kMaxLeftNames, std::string(200, 'N'));
  std::string line = report.logLine(0, "", "");
  EXPECT_LE(line.size(), kMaxLogLine);
  EXPECT_NE(std::string::npos, line.find(" more; exit 0\n")) << line;

  // Answer mode: the messages come from the answer file, the caller logs
  // are only read.
  settings.inputMode = InputMode::kAnswer;
  copyField(settings.answerFilePath, sizeof settings.answerFilePath, "/srv/pcb/ANSWER1");
  RunReport answers(LocalDateTime{2026, 12, 1, 5, 30, 7});
  files.leftCount = 0;
  answers.setRun(settings, files, "/srv/pcb/posted");
  answers.queued({"answer", settings.answerFilePath, 1, false});
  answers.committed({"answer", settings.answerFilePath, 1, false}, 7);
  EXPECT_EQ("2026-12-01 05:30:07 VELMORA 2.20 base /srv/pcb/MSGS: posted 1 message, 7, from the answer file "
            "/srv/pcb/ANSWER1; no file matches: X*.TXT; exit 0\n",
            answers.logLine(0, "", ""));

  // Before the settings are read, the outcome alone.
  RunReport early(LocalDateTime{2026, 1, 2, 3, 4, 5});
  EXPECT_EQ("2026-01-02 03:04:05 VELMORA 2.20: posted no messages; exit 8 Unknown command switch [--force]\n",
            early.logLine(8, "Unknown command switch [--force]", ""));
  EXPECT_EQ("", early.notes());
}

// The cause stands behind the message, once: a message that already ends
// with it inside its brackets (a refused journal or attachment) is not given
// it again.
TEST(RunReport, TheCauseIsWrittenOnce) {
  const struct {
    const char* message;
    const char* cause;
    const char* exit;
  } cases[] = {
      {"Error accessing Messagebase [MSGS]", "locked by another program",
       "exit 4 Error accessing Messagebase [MSGS]: locked by another program"},
      {"Error accessing file [VELMORA_JOURNAL=/x/j: No such file or directory]", "No such file or directory",
       "exit 5 Error accessing file [VELMORA_JOURNAL=/x/j: No such file or directory]"},
      {"Error accessing file [N.TXT: ATTACH: /etc/shadow: outside the text file's folder]",
       "outside the text file's folder",
       "exit 5 Error accessing file [N.TXT: ATTACH: /etc/shadow: outside the text file's folder]"},
      // The cause inside the name but not at its end is not the same text.
      {"Error accessing file [No such file or directory.TXT]", "No such file or directory",
       "exit 5 Error accessing file [No such file or directory.TXT]: No such file or directory"},
      {"Error accessing file [d]", "d", "exit 5 Error accessing file [d]: d"},
  };
  for (const auto& c : cases) {
    RunReport report(LocalDateTime{2026, 1, 2, 3, 4, 5});
    int code = c.exit[5] - '0';
    EXPECT_EQ(std::string("2026-01-02 03:04:05 VELMORA 2.20: posted no messages; ") + c.exit + "\n",
              report.logLine(code, c.message, c.cause))
        << c.message;
  }
}

}  // namespace
}  // namespace velmora
