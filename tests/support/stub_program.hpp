// Stand-ins for outside programs (a browser, zenity): shell scripts in a
// folder the test puts first on PATH.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace selvaro::testing {

// Writes an executable shell script `name` into `dir`.
inline std::filesystem::path write_script(const TempDir& dir, const std::string& name,
                                          const std::string& body) {
  auto path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace selvaro::testing
