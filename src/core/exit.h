// The one way out of a run.
//
// Every run ends through endRun, and only the run calls it (src/front): the
// layers below give their failures back as values (core/failure.h), and the
// run turns the first one into its end. endRun restores the screen first,
// through a routine the screen registers when it starts, then writes the
// exit message to standard error. A guard makes a second endRun during the
// teardown end the process at once, as git's die() does.
#pragma once

#include "core/failure.h"

namespace velmora {

/// The exit codes (DOS ERRORLEVEL) that batch files test.
enum ExitCode : int {
  kExitNormal = 0,
  kExitWindow = 1,          ///< a window failed to open; the kit's own text
  kExitMemory = 3,          ///< "Memory allocation error" (raised by nothing)
  kExitListFile = 2,        ///< "Error accessing @LIST file [%s]"
  kExitMessageBase = 4,     ///< "Error accessing Messagebase [%s]"
  kExitFile = 5,            ///< "Error accessing file [%s]"
  kExitNothingToDo = 6,     ///< "Nothing to do!"
  kExitTrashed = 7,         ///< "Trashed message file! [%s]" (raised by nothing)
  kExitUnknownSwitch = 8,   ///< "Unknown command switch [%s]"
  kExitUserAbort = 9,       ///< "User requested abort!" (a stop signal)
  kExitPcboardSys = 10,     ///< "Invalid PCBOARD.SYS file [%s]"
  kExitAnswerFile = 11,     ///< "Error accessing ANSWERx [%s]"
  kExitCallerLog = 12,      ///< "Error accessing CALLERx [%s]"
  kExitDosError = 13,       ///< "Unexpected DOS Error [%s]"
  kExitUnknown = 14,        ///< "Unknown" (raised by nothing)
};

/// The message format of each code, 0 to 14; entry 0 is never printed and
/// entry 1 is replaced by the window kit's text.
extern const char* const kExitMessages[15];

/// Ends the run: restores the screen, writes "\aVELMORA ERRORLEVEL==%i:  "
/// and the code's message (with `text` in its "%s"; null prints as nothing)
/// to standard error unless the code is 0, flushes and closes the streams,
/// and exits with `code`. Code 0 becomes 9 when a stop signal has arrived,
/// and 13 ("standard output: " and the system's text) when what was written
/// to standard output did not all arrive.
[[noreturn]] void endRun(int code, const char* text = nullptr);

/// Ends the run with a failure's code and text; for code 1 the text is the
/// window kit's, taken when the window failed to open.
[[noreturn]] void endRun(const Failure& failure);

/// endRun(0).
[[noreturn]] void endNormally();

/// What endRun runs before it prints: `restore(context)` puts the screen
/// back, or null. The screen registers it, with itself as the context, when
/// it starts, and takes it back when it ends.
void setExitTeardown(void (*restore)(void* context), void* context);

/// A line endRun writes to standard error after the screen is restored and
/// before the exit message, whatever the code: `note` gives it, ended by
/// "\n", or null or "" for none. Null removes it.
void setExitNote(const char* (*note)());

/// What endRun runs after the screen is put back and before the note and
/// the exit message: `report` is told the code the run ends with (a stop
/// signal or lost output already counted), the message's own text
/// (formatExitText: "" for code 0) and the failure's cause ("" for none).
/// Null removes it.
void setExitReport(void (*report)(int code, const char* message, const char* cause));

/// The message of `code` with `text` in its "%s" (for code 1 `windowText`),
/// without the bell, the "VELMORA ERRORLEVEL==N:  " before it and the line
/// end, into `out` (at most `size` bytes, terminated): "Nothing to do!";
/// "" for code 0.
void formatExitText(int code, const char* text, const char* windowText, char* out, unsigned size);

/// Formats the exit message of `code` into `out` (at most `size` bytes,
/// terminated), as endRun writes it; an empty string for code 0.
void formatExitMessage(int code, const char* text, const char* windowText, char* out, unsigned size);

}  // namespace velmora
