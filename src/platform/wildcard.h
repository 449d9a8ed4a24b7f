// DOS wildcards and the directory search for ordinary files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_identity.h"

namespace velmora {

/// True if `name` matches the DOS pattern: "?" is any one character, "*" any
/// run of characters, letters compare without regard to case. As in DOS, the
/// "?"s that end a name or an extension may stand for fewer characters
/// ("NEWS??.TXT" finds NEWS.TXT), a pattern that ends in ".*" also matches a
/// name without an extension (so "*.*" matches every name), and one that ends
/// in "." matches names without an extension ("*." finds README). Names of
/// 1024 characters or more never match.
bool matchesWildcard(const char* pattern, const char* name);

/// True if the names `a` and `b` (`aBytes` and `bBytes` long) are the same
/// when letters fold as matchesWildcard folds them: a-z and the accented
/// letters of code page 437, in UTF-8 or as code page 437 bytes (the two
/// forms never meet). The case-blind resolution of a plain name.
bool sameNameIgnoringCase(const char* a, std::size_t aBytes, const char* b, std::size_t bBytes);

/// True if the text holds "*" or "?".
bool hasWildcard(const char* text);

/// Room for a file specification's name part and extension together.
constexpr std::size_t kNamePatternSize = sizeof PathParts::name + sizeof PathParts::ext;

/// The name part and extension of a split file specification, joined: the
/// pattern a directory search matches names against.
void namePattern(const PathParts& parts, char pattern[kNamePatternSize]);

/// Why a search passed over a file whose name it matched.
enum class PassedOver {
  kDeviceName,  ///< on Windows, a name the system takes for a device (AUX.TXT)
  kOwnFile,     ///< one of the files the search was told to leave out
};

/// What a search leaves out, and whom it tells.
struct SearchRules {
  /// Files never handed on, by identity whatever their name (the run's own
  /// message base, its indexes, journal and receipt file).
  const FileKey* leaveOut = nullptr;
  std::size_t leaveOutCount = 0;
  /// Told of each file passed over, in name order, before the files found;
  /// may be null.
  void (*passedOver)(const char* name, PassedOver why, void* context) = nullptr;
};

/// Calls `found(name, context)` for every ordinary file in the directory part
/// of `spec` whose name matches its name part, in name order compared
/// without regard to case (letters as capitals, other bytes by value; names
/// equal but for case in byte order): no directories, no hidden dot files,
/// no special files. The name
/// is the entry's own name, without the directory. A spec without wildcards
/// finds its one file when it exists: the file of that exact name if there is
/// one, else the one the case-blind path resolution finds.
/// On Windows a name the system takes for a device is never handed on from
/// a wildcard (a plain name is found as any other). Files `rules` leaves out
/// are never handed on.
void findFiles(const char* spec, void (*found)(const char* name, void* context), void* context,
               const SearchRules& rules = SearchRules());

/// Sorts `names` into the order findFiles hands them on, on every system
/// whatever order its directories list them in.
void sortInNameOrder(std::vector<std::string>* names);

}  // namespace velmora
