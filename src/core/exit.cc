#include "core/exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/identity.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmora {

const char* const kExitMessages[15] = {
    "",
    "",
    "Error accessing @LIST file [%s]",
    "Memory allocation error",
    "Error accessing Messagebase [%s]",
    "Error accessing file [%s]",
    "Nothing to do!",
    "Trashed message file! [%s]",
    "Unknown command switch [%s]",
    "User requested abort!",
    "Invalid PCBOARD.SYS file [%s]",
    "Error accessing ANSWERx [%s]",
    "Error accessing CALLERx [%s]",
    "Unexpected DOS Error [%s]",
    "Unknown",
};

namespace {

// What endRun does before the process ends, as the screen and the run gave
// it. endRun is the one way out of the process and is reached from every
// layer and from the stop signal's path with no object at hand, so these few
// hooks stay at file level (each set once by the object that owns the state,
// with that object as its context where it needs one); the routines
// themselves keep their state in those objects.
void (*restoreRoutine)(void*) = nullptr;
void* restoreContext = nullptr;
// The guard against a second end from inside the teardown: it belongs to
// the one end a process has.
bool ending = false;
const char* (*noteRoutine)() = nullptr;
void (*reportRoutine)(int, const char*, const char*) = nullptr;
// The text of standard output's loss, made and read on the way out: part
// of the one end a process has, as the guard is.
char outputFailure[160];

// Whether what the run wrote to standard output (a plan, the usage text)
// all arrived; the reason in outputFailure when it did not.
bool standardOutputLost() {
  errno = 0;
  bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!lost) return false;
  // An error met by an earlier write left no number behind.
  int reason = errno != 0 ? errno : EIO;
  std::snprintf(outputFailure, sizeof outputFailure, "standard output: %s", systemErrorText(reason));
  return true;
}

// Restores the screen, writes the message and exits: `windowText` is the
// text of code 1.
[[noreturn]] void endWith(int code, const char* text, const char* windowText, const char* cause) {
  // A failure inside the teardown itself must not bring us back here.
  if (ending) std::_Exit(code);
  ending = true;
  // A run that reaches its end after a stop signal ends as stopped: the
  // signal may have come too late to hold anything back, but the caller
  // asked for the stop and the batch file is told so.
  if (code == 0 && stopRequested()) {
    code = kExitUserAbort;
    cause = nullptr;
  }
  // Output that never arrived is a failure, not a normal end. Looked at
  // before the screen's teardown, whose rows go to the terminal.
  if (standardOutputLost() && code == 0) {
    code = kExitDosError;
    text = outputFailure;
    cause = nullptr;
  }
  if (restoreRoutine) restoreRoutine(restoreContext);
  std::fflush(stdout);
  if (reportRoutine) {
    char message[1024];
    formatExitText(code, text, windowText, message, sizeof message);
    reportRoutine(code, message, cause ? cause : "");
  }
  if (const char* note = noteRoutine ? noteRoutine() : nullptr) std::fputs(note, stderr);
  if (code != 0) {
    char message[1024];
    formatExitMessage(code, text, windowText, message, sizeof message);
    std::fputs(message, stderr);
  }
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace

void setExitTeardown(void (*restore)(void*), void* context) {
  restoreRoutine = restore;
  restoreContext = context;
}

void setExitNote(const char* (*note)()) { noteRoutine = note; }

void setExitReport(void (*report)(int, const char*, const char*)) { reportRoutine = report; }

void formatExitText(int code, const char* text, const char* windowText, char* out, unsigned size) {
  if (size == 0) return;
  out[0] = '\0';
  if (code == 0) return;
  char message[1024];
  formatExitMessage(code, text, windowText, message, sizeof message);
  // Behind the bell and "VELMORA ERRORLEVEL==N:  ", up to the line end.
  const char* at = std::strstr(message, ":  ");
  at = at ? at + 3 : message;
  std::size_t length = std::strcspn(at, "\n");
  if (length >= size) length = size - 1;
  std::memcpy(out, at, length);
  out[length] = '\0';
}

void formatExitMessage(int code, const char* text, const char* windowText, char* out, unsigned size) {
  if (size == 0) return;
  out[0] = '\0';
  if (code == 0) return;
  if (code < 0 || code > 14) code = 14;
  int used = std::snprintf(out, size, "\a%s ERRORLEVEL==%i:  ", kProgramName, code);
  if (used < 0 || static_cast<unsigned>(used) >= size) return;
  if (code == 1) {
    std::snprintf(out + used, size - used, "%s\n", windowText ? windowText : "");
    return;
  }
  // The formats hold at most one "%s" and nothing else that printf reads.
  const char* format = kExitMessages[code];
  char* at = out + used;
  unsigned left = size - static_cast<unsigned>(used);
  for (const char* f = format; *f && left > 1; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      for (const char* t = text ? text : ""; *t && left > 1; ++t) {
        *at++ = *t;
        --left;
      }
      ++f;
    } else {
      *at++ = *f;
      --left;
    }
  }
  if (left > 1) {
    *at++ = '\n';
  } else if (at > out) {
    at[-1] = '\n';
  }
  *at = '\0';
}

void endRun(int code, const char* text) { endWith(code, text, code == 1 ? text : nullptr, nullptr); }

void endRun(const Failure& failure) {
  const char* text = failure.text.c_str();
  endWith(failure.code, text, failure.code == 1 ? text : nullptr, failure.cause.c_str());
}

void endNormally() { endRun(0, nullptr); }

}  // namespace velmora
