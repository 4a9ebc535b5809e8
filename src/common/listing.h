// The counters that each listing line shows; they belong to the parser and
// the emitter, which the source reader cannot see directly.
#pragma once

namespace common {

class ListingCounters {
 public:
  virtual ~ListingCounters() = default;
  virtual int CurProc() const = 0;
  virtual int CodePos() const = 0;
  virtual int FrameOffset() const = 0;
};

}  // namespace common
