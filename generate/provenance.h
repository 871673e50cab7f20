// Where each line of a generated program came from, noted while it is written.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

// The origin of one output line.
struct LineOrigin {
  enum class Kind : uint8_t {
    Plain,      // a plain skeleton line, copied or expanded at the top level
    Block,      // a line of a field block, written for field `item`
    XBlock,     // a line of an X block, written for second-list entry `item`
    Literal,    // a P directive's statement for literal `item`
    Blanking,   // a B directive's statement for field `item`
  };
  Kind kind = Kind::Plain;
  long skeleton_line = 0;  // the skeleton line (for P and B: the directive)
  int item = 0;
  // For Plain, as recorded: the number the plain line was expanded with.
  float current_field = 0;
};

// The origins of an output's lines, in ranges: a run of plain lines copied in
// bulk is one entry.
class ProvenanceLog {
 public:
  // Lines first to first + count - 1 of the output; for a plain run the
  // skeleton line counts on with the output line.
  void add(long first, long count, const LineOrigin& origin) {
    if (count <= 0) return;
    ranges_.push_back(Range{first, count, origin});
  }
  // The origin of an output line (from 1); false when it is not known.
  bool find(long line, LineOrigin* origin) const {
    size_t low = 0, high = ranges_.size();
    while (low < high) {
      const size_t mid = (low + high) / 2;
      if (ranges_[mid].first + ranges_[mid].count <= line) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == ranges_.size() || ranges_[low].first > line) return false;
    *origin = ranges_[low].origin;
    if (origin->kind == LineOrigin::Kind::Plain) origin->skeleton_line += line - ranges_[low].first;
    return true;
  }
  bool empty() const { return ranges_.empty(); }

 private:
  struct Range {
    long first;
    long count;
    LineOrigin origin;
  };
  std::vector<Range> ranges_;  // in output order, never overlapping
};

}  // namespace qm
