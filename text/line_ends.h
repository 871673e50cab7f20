// The bytes that end lines and data in the files Quellmark reads and writes,
// and the reader's rule for where a line ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace qm {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
// Ends the data of a file read: nothing from it on is read.
inline constexpr char kCtrlZ = 26;
// What ends every line written.
inline constexpr std::string_view kLineEnd = "\r\n";

// A carriage return ends a line, and a line feed right after it is used up
// too; but a carriage return right after a line feed is a byte of the line.
// True when the bytes data[start, cr), ended by the carriage return at cr,
// are read as one whole line exactly as they stand: no line feed right
// before the carriage return, and no longer than a text may be. (NUL bytes,
// which the reader drops, are the caller's to rule out.)
inline bool line_ends_at(const char* data, size_t start, size_t cr) {
  return (cr == start || data[cr - 1] != kLineFeed) &&
         cr - start <= static_cast<size_t>(kMaxTextLength);
}

}  // namespace qm
