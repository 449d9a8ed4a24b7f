// Captures of messages saved from a board (joint ZIPM & CAP source).
#pragma once

#include <cstdint>

#include "compose/draft.h"
#include "compose/line_reader.h"
#include "core/failure.h"

namespace velmora {

/// What one read of a capture found.
struct CaptureRead {
  std::uint32_t next = 0;  ///< where the next message is looked for; 0: the capture is done
  bool found = false;      ///< a message (a subject line) was read; without one there is nothing to post
};

/// The reader of captures, owned by the driver: the capture being read is
/// open from its first read to the read that finds its end, so that each
/// message goes on from the block read last.
class CaptureReader {
 public:
  CaptureReader() = default;
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;
  ~CaptureReader() { close(); }

  /// Reads the next captured message of the capture at `path` into the
  /// draft's body and values, from `position` (0: the first read of the
  /// file, which opens it; the file stays open until the read that returns
  /// a `next` of 0).
  /// Sets the date, time, receiver, sender, subject and receiverOnly
  /// from the message's header lines; echo is always 0. The first read of a
  /// file sets the receiver to the run's receiver, which a message without a
  /// "To:" line keeps (later ones keep the receiver of the message before).
  /// Body lines are taken while the body holds fewer than 7900 bytes; the
  /// rest of the body is dropped and passed over, so the next read starts at
  /// the line that ended the message.
  /// A failure closes the capture.
  Result<CaptureRead> read(Draft& draft, const char* path, std::uint32_t position);

 private:
  void close();

  LineReader lines_;
  char line_[kLineBufferSize];
};

}  // namespace velmora
