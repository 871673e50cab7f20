// Where the template passes write their messages for the user.
#pragma once

#include <string_view>

namespace qm {

// A line at a time; the console is one, and so is a sink that drops them.
class MessageLines {
 public:
  virtual ~MessageLines() = default;
  virtual void write_line(std::string_view text) = 0;
  // Brings what was written before the user's eyes, for a sink that shows
  // it (the console); a run calls it before each long stretch of work.
  virtual void show() {}
};

// For runs of the passes whose messages nobody reads.
class DroppedLines final : public MessageLines {
 public:
  void write_line(std::string_view) override {}
};

}  // namespace qm
