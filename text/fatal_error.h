// The one fatal failure of a run: a message text and, when known, where it happened.
#pragma once

#include <stdexcept>
#include <string>

namespace qm {

// The failures that callers tell apart (to read on past them, to word their
// report, to advise); every other one is Other. The message is for people.
enum class Failure {
  Other,
  FileNotFound,
  InputPastEnd,
  LineTooLong,              // a line longer than kMaxTextLength
  FieldWithoutClosingAt,    // column: the field's opening at sign
  TooManyFields,            // column: the opening at sign of the field that did not fit
  TooManyScreenLiterals,    // column: the literal that did not fit
  TooManyFieldNames,
  TooManySecondNames,
};

// Thrown where a fault is found, caught only by the run driver (and the
// companion tools), which closes every file and reports it. The message is
// the program's own text ("Input past end of file", "Overflow", ...); file and
// line name the place when known (line 0: no line), column the place on the
// line where the failure has one (0: none).
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message, std::string file = {}, long line = 0)
      : FatalError(Failure::Other, message, std::move(file), line) {}
  FatalError(Failure kind, const std::string& message, std::string file = {}, long line = 0,
             long column = 0)
      : std::runtime_error(message), kind_(kind), file_(std::move(file)), line_(line),
        column_(column) {}

  Failure kind() const noexcept { return kind_; }
  long column() const noexcept { return column_; }
  const char* message() const noexcept { return what(); }
  const std::string& file() const noexcept { return file_; }
  long line() const noexcept { return line_; }
  bool has_place() const noexcept { return !file_.empty(); }

  // Adds the place unless one is already known.
  void set_place_if_unknown(const std::string& file, long line) {
    if (file_.empty()) {
      file_ = file;
      line_ = line;
    }
  }

 private:
  Failure kind_;
  std::string file_;
  long line_;
  long column_;
};

// Message texts shared by the whole program.
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kTypeMismatch = "Type mismatch";
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kPathFileAccessError = "Path/File access error";
inline constexpr const char* kBadFileName = "Bad file name";
inline constexpr const char* kFileAlreadyOpen = "File already open";
inline constexpr const char* kBadFileNameOrNumber = "Bad file name or number";
inline constexpr const char* kInputPastEnd = "Input past end of file";
inline constexpr const char* kDiskFull = "Disk full";

}  // namespace qm
