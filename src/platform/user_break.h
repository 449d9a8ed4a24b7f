// The user's request to stop the run: Ctrl-C, Ctrl-Break or closing the
// console window on Windows. The run completes the message it is posting
// and then ends with code 9; the writer asks after every message.
#pragma once

namespace velmora {

#ifdef _WIN32
/// Starts watching for the request (SetConsoleCtrlHandler).
void watchForUserBreak();
/// True once the user has asked to stop.
bool userBreakRequested();
#else
inline void watchForUserBreak() {}
inline bool userBreakRequested() { return false; }
#endif

}  // namespace velmora
