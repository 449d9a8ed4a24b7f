// Who the program is: in the usage text, the header window, the ID tagline,
// the default sender and the exit message.
#pragma once

namespace velmora {

inline constexpr const char kProgramName[] = "VELMORA";
// The build hands the version down from the project's one statement of it.
#ifndef VELMORA_VERSION
#error "VELMORA_VERSION is set by the build (CMakeLists.txt, project VERSION)"
#endif
inline constexpr const char kVersion[] = VELMORA_VERSION;
inline constexpr const char kTitle[] = "Textfile to PCBoard 14.x/15.x Messagebase Utility";
inline constexpr const char kBuildDate[] = "Mar 10 1991";
inline constexpr const char kCreditLine1[] = "Written by the VELMORA developers for PCBoard sysops";
inline constexpr const char kCreditLine2[] = "Free software: posts text files as PCBoard messages";

}  // namespace velmora
