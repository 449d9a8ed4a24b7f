// What every fuzz target shares: running a reader in-process with the
// failure it returns as an ordinary outcome, a scratch folder on a memory
// file system for the files the readers open, and splitting one input into
// the several files a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"

namespace velmora::fuzz {

/// The outcome of one run of a body.
struct Outcome {
  bool ended = false;  ///< the body returned a failure: the run would end
  int code = 0;        ///< its exit code
};

/// Runs `body` with the working directory in the scratch folder and gives
/// back the failure it returned, if any.
Outcome runInScratch(Status (*body)(void* context), void* context);

/// The scratch folder (absolute, no trailing "/"), made once per process on
/// /dev/shm when it is there and removed at exit.
const std::string& scratchDir();
/// scratchDir() + "/" + name.
std::string scratchPath(const std::string& name);
/// Writes `size` bytes to the scratch file `name`, replacing it; returns its
/// absolute path.
std::string writeScratch(const std::string& name, const void* bytes, std::size_t size);
std::string writeScratch(const std::string& name, const std::string& bytes);
/// Removes a scratch file if it is there.
void removeScratch(const std::string& name);

/// Splits `data` at every occurrence of `separator` into at most `most`
/// pieces (the last piece keeps any further separators).
std::vector<std::string> splitInput(const std::uint8_t* data, std::size_t size,
                                    const std::string& separator, std::size_t most);

/// True if the input names a place outside the scratch folder whose reading
/// never ends or blocks (/dev, /proc, /sys, /run, with either slash, any
/// case): a list file named "/dev/zero" is read for ever, as it would be by
/// any program asked to read it to its end. Such inputs are skipped.
bool namesEndlessFiles(const std::uint8_t* data, std::size_t size);

/// Ends the process with a report when a property of the program fails;
/// libFuzzer keeps the input that led here.
[[noreturn]] void propertyFailed(const char* what);
#define VELMORA_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::velmora::fuzz::propertyFailed(#condition))

}  // namespace velmora::fuzz
