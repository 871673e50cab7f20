#include "text/file_reports.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "text/fatal_error.h"

namespace qm {

namespace {

// True when the directory part of name does not exist (or is no directory).
bool directory_missing(const std::string& name) {
  std::string path = name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;  // the current directory
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  return ::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

}  // namespace

// The report for an opening that the operating system refused with error.
const char* open_failure(int error, const std::string& name, bool for_output) {
  switch (error) {
    case ENOENT:
      if (for_output || directory_missing(name)) return kPathNotFound;
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:  // EISDIR, ELOOP, EMFILE, ...
      return kPathFileAccessError;
  }
}

[[noreturn]] void throw_open_failure(int error, const std::string& name, bool for_output) {
  const char* report = open_failure(error, name, for_output);
  throw FatalError(report == kFileNotFound ? Failure::FileNotFound : Failure::Other, report, name);
}

// The report for a read or write that the operating system refused.
const char* transfer_failure(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    default:  // EIO, EISDIR, EBADF, ...
      return kPathFileAccessError;
  }
}

// Names that the operating system could never take: empty, or holding a NUL.
void check_name(const std::string& name) {
  if (name.empty()) throw FatalError(kBadFileNameOrNumber);
  if (name.find('\0') != std::string::npos) throw FatalError(kBadFileName, name);
}

}  // namespace qm
