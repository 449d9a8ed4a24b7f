// The entry headers of the caller logs, kept from one answer record to the
// next.
//
// Every caller log is read in full for every answer record, and a busy
// board's logs run to megabytes. What a record takes from a log depends only
// on the log's bytes, the sender, and where the entry headers are and whom
// they name; so once a log has been read, its headers are kept here, and as
// long as the log's stamp (file, length, write and change times) stays the
// same, the next sender's captures are found from the headers and only the
// records they take are read. All logs share one fixed arena; a log whose
// headers do not fit is read in full every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/run_settings.h"
#include "platform/file_stamp.h"

namespace velmora {

/// The most name bytes a sender can have, so the most a header keeps.
constexpr std::size_t kHeaderNameKept = kNameLength;

/// One entry header as the index keeps it.
struct HeaderEntry {
  std::uint32_t record;    ///< its record number in the log, from 0
  std::uint8_t nameLength; ///< bytes of `name` in use (at most 25)
  bool starred;            ///< the record begins with "*"
  char name[kHeaderNameKept];
};

/// Headers the arena holds for all logs together: 60 bytes each with the
/// name order, its keys and the tables beside them, 7.5 MB in all, enough
/// for some 80 MB of caller logs. Only what the logs fill is ever touched.
constexpr std::size_t kHeaderArenaEntries = std::size_t{1} << 17;

/// The headers of one log, valid for the contents its stamp describes.
struct LogIndex {
  bool valid = false;
  FileStamp stamp;
  std::uint32_t first = 0;        ///< its first entry in the arena
  std::uint32_t count = 0;        ///< its entries
  std::uint32_t recordCount = 0;  ///< its records, a short last one included
};

/// No entry: what lastPlainEntry gives when every entry up to the position
/// is starred.
constexpr std::uint32_t kNoEntry = UINT32_MAX;

/// The header index of every log of the run, owned by the caller logs'
/// reader. Its tables are taken from the heap once, as the reader is made,
/// and only what the logs fill is ever touched.
class HeaderIndex {
 public:
  HeaderIndex();
  ~HeaderIndex();
  HeaderIndex(const HeaderIndex&) = delete;
  HeaderIndex& operator=(const HeaderIndex&) = delete;

  /// The index of log `log` (its place in the run's list of logs) if it is
  /// valid for `stamp`; null otherwise.
  const LogIndex* findLogIndex(int log, const FileStamp& stamp) const;
  /// The entries of an index.
  const HeaderEntry* logIndexEntries(const LogIndex& index) const;

  /// The entries of an index whose name begins with `sender` (as
  /// nameBeginsWithSender tests it), as positions in logIndexEntries, first
  /// to last in the log. Found through the index's order by name, so a
  /// sender with few calls costs little however long the log is. The
  /// positions stay valid until the next call.
  std::uint32_t findSenderEntries(const LogIndex& index, const char* sender,
                                  const std::uint32_t** positions);
  /// The position of the last entry at or before `position` that is not
  /// starred, or kNoEntry.
  std::uint32_t lastPlainEntry(const LogIndex& index, std::uint32_t position) const;

  /// Drops what log `log` had and starts gathering its headers anew.
  void beginLogIndex(int log);
  /// Adds one header of the log being gathered; once the arena is full,
  /// the log is marked as not indexable and later calls do nothing.
  void addLogHeader(int log, std::uint32_t record, bool starred, const char* name,
                    std::size_t nameLength);
  /// Ends the gathering: with `complete`, the headers become valid for
  /// `stamp`; otherwise they are dropped.
  void finishLogIndex(int log, const FileStamp& stamp, std::uint32_t recordCount, bool complete);

  /// How many arena entries are in use.
  std::size_t entriesInUse() const;

 private:
  struct Tables;
  void dropSegment(int log);
  void orderSegment(const LogIndex& index);

  std::unique_ptr<Tables> tables_;
};

}  // namespace velmora
