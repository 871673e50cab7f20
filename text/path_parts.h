// The parts of a file's path, as the line files place a file beside another.
#pragma once

#include <string>

namespace qm {

// The directory part of a path ("." for a bare name) and the name in it.
inline std::string directory_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace qm
