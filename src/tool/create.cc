// velmora-base create: a new empty base and its indexes, every file made
// new and taken away again on any failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/commit_record.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "platform/files.h"
#include "tool/base_tool.h"

namespace velmora::tool {

namespace {

// What the board keeps in bytes 12-15 of its BaseHeader: the MBF value
// -2^31.
const std::uint8_t kHeaderBytes12To15[] = {0x00, 0x00, 0x80, 0xA0};

}  // namespace

int create(const std::string& path, long indexBlocks, bool withIdx, bool withNdx) {
  std::string ndxPath = path + kIndexSuffix;
  std::string idxPath = path + kIdxSuffix;
  for (const std::string& p : {path, ndxPath, idxPath}) {
    if (pathExists(p.c_str())) {
      std::fprintf(stderr, "velmora-base: %s exists already; nothing was written\n", p.c_str());
      return kToolError;
    }
  }
  // An old base's commit record in progress would be taken for the new
  // one's.
  RecordedCommit stopped;
  if (readCommitRecord(path.c_str(), &stopped) == RecordState::kInProgress) {
    std::fprintf(stderr, "velmora-base: %s%s holds a stopped commit of an earlier base; nothing was written\n",
                 path.c_str(), kCommitRecordSuffix);
    return kToolError;
  }
  std::uint8_t header[base_header::kSize];
  std::memset(header, ' ', sizeof header);
  longToMbf(0, header + base_header::kHigh);
  longToMbf(1, header + base_header::kLow);
  longToMbf(0, header + base_header::kActive);
  std::memcpy(header + base_header::kActive + kMbfSize, kHeaderBytes12To15, sizeof kHeaderBytes12To15);
  std::vector<std::uint8_t> ndx(static_cast<std::size_t>(indexBlocks) *
                                kIndexEntriesPerMessageBlock * kIndexEntrySize, 0);

  // Every file is made new; on any failure the ones made so far go again.
  struct Made {
    std::string path;
    FileHandle fd = kNoFile;
  };
  std::vector<Made> made;
  auto undo = [&](const std::string& failedPath, const OsStatus& failure) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", failedPath.c_str(), failure.text());
    for (Made& m : made) {
      closeFile(m.fd);
      removeFile(m.path.c_str());
    }
    return kToolError;
  };
  std::vector<std::string> paths = {path};
  if (withNdx) paths.push_back(ndxPath);
  if (withIdx) paths.push_back(idxPath);
  for (const std::string& p : paths) {
    Made m;
    m.path = p;
    // Created new (O_EXCL), so an existing file is never touched.
    OsResult<FileHandle> created = createNewFile(p.c_str());
    m.fd = created.value();
    if (m.fd == kNoFile) return undo(p, created.status());
    made.push_back(m);
  }
  OsStatus written = wroteAll(writeAt(made[0].fd, 0, header, sizeof header), sizeof header);
  if (!written.ok()) return undo(path, written);
  if (withNdx && !ndx.empty()) {
    written = wroteAll(writeAt(made[1].fd, 0, ndx.data(), ndx.size()), ndx.size());
    if (!written.ok()) return undo(ndxPath, written);
  }
  for (Made& m : made) {
    OsStatus flushed = commitFile(m.fd);
    if (!flushed.ok()) return undo(m.path, flushed);
  }
  for (Made& m : made) closeFile(m.fd);
  return kToolOk;
}


}  // namespace velmora::tool
