// A commit stopped before its header rewrite, made by hand for tests: the
// files of a base as they were before the commit, and the commit record the
// writer would have left beside the base had it been stopped there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/commit_record.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace velmora::testing {

/// The base at `path` and each of its indexes, as bytes.
struct BaseFiles {
  std::string base, ndx, idx;
  bool hasNdx = false, hasIdx = false;
};

inline BaseFiles readBaseFiles(const std::string& path) {
  BaseFiles f;
  f.base = readWholeFile(path);
  f.hasNdx = pathExists((path + kIndexSuffix).c_str());
  f.hasIdx = pathExists((path + kIdxSuffix).c_str());
  if (f.hasNdx) f.ndx = readWholeFile(path + kIndexSuffix);
  if (f.hasIdx) f.idx = readWholeFile(path + kIdxSuffix);
  return f;
}

/// Writes, beside the base at `path`, the record of a commit that started
/// from `before` and changed the files into what they are now: the header's
/// high number and the lengths of `before`, and for each index the bytes of
/// `before` from the first one the commit changed to the last, within its
/// old length.
inline void writeStoppedCommitRecord(const std::string& path, const BaseFiles& before) {
  BaseFiles now = readBaseFiles(path);
  RecordedCommit c;
  c.highBefore = mbfToLong(reinterpret_cast<const std::uint8_t*>(before.base.data()) + base_header::kHigh);
  c.baseLength = static_cast<std::int64_t>(before.base.size());
  auto saveChanged = [](bool has, const std::string& old, const std::string& current, std::int64_t* length,
                        std::int64_t* at, std::string* saved) {
    *length = has ? static_cast<std::int64_t>(old.size()) : -1;
    std::size_t first = 0, last = 0;
    bool changed = false;
    for (std::size_t i = 0; has && i < old.size(); ++i) {
      if (i < current.size() && old[i] == current[i]) continue;
      if (!changed) first = i;
      last = i;
      changed = true;
    }
    *at = static_cast<std::int64_t>(first);
    if (changed) *saved = old.substr(first, last - first + 1);
  };
  saveChanged(before.hasNdx, before.ndx, now.ndx, &c.ndxLength, &c.ndxSavedAt, &c.ndxSaved);
  saveChanged(before.hasIdx, before.idx, now.idx, &c.idxLength, &c.idxSavedAt, &c.idxSaved);
  std::vector<std::uint8_t> bytes = encodeCommitRecord(c);
  writeWholeFile(path + kCommitRecordSuffix, std::string(bytes.begin(), bytes.end()));
}

}  // namespace velmora::testing
