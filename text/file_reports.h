// The errno map: what the program reports when the operating system refuses
// to open, read or write a file, in the program's own words.
#pragma once

#include <string>

namespace qm {

// The report for an opening that the operating system refused with error;
// a missing file is "Path not found" for an output or where its directory is
// missing, else "File not found".
const char* open_failure(int error, const std::string& name, bool for_output);
// Throws that report as a FatalError for name, of kind FileNotFound where it is one.
[[noreturn]] void throw_open_failure(int error, const std::string& name, bool for_output);
// The report for a read or write that the operating system refused.
const char* transfer_failure(int error);
// Throws for names that the operating system could never take: empty, or
// holding a NUL.
void check_name(const std::string& name);

}  // namespace qm
