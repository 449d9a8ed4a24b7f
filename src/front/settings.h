// Settings and input files: the VELMORA environment word and the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/run_settings.h"

namespace velmora {

/// PCBOARD.SYS, the board's current-caller file: what is read of it, and
/// where the caller's name lies.
constexpr std::size_t kPcboardSysReadSize = 128;
constexpr std::size_t kPcboardSysNameOffset = 84;
constexpr std::size_t kPcboardSysNameLength = 25;
static_assert(kPcboardSysNameOffset + kPcboardSysNameLength <= kPcboardSysReadSize);

/// Fills `settings` and `files`, once, from the VELMORA environment word and the
/// command line words (argv[0] is not used). A failure of code 0 ends the
/// run without an error: the usage text was printed, or the answer file is
/// not there (its notice printed).
Status parseSettings(int argc, char** argv, RunSettings& settings, FileList& files);

/// Appends to `files` every ordinary file that matches the file specification,
/// as the file specification's drive and directory followed by the name found.
/// Stops listing at 249 entries. Fails with code 5 for a file whose path
/// does not fit an entry whole.
Status addFileSpec(FileList& files, const char* spec);

/// The paths of the run's own files for the base at `basePath`: the base,
/// its indexes and its commit record, and the journal, receipt file and run
/// log the environment names. They are never inputs nor files attached.
std::vector<std::string> ownFilePaths(const char* basePath);

/// The tagline of `settings` becomes the TAGLINE environment text, or empty.
void readTagline(RunSettings& settings);

}  // namespace velmora
