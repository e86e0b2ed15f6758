#include "support/isolated_resolver.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace selvaro::testing {

namespace {

bool bind_file(const std::filesystem::path& dir, const char* name, const std::string& content,
               const char* target) {
  const auto source = dir / name;
  std::ofstream(source) << content;
  const bool ok = ::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
  std::filesystem::remove(source);  // the mount keeps the file's content
  return ok;
}

bool isolate() {
  if (::geteuid() != 0) return false;
  // Runs during static initialisation, while the process has one thread.
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::string pattern = (std::filesystem::temp_directory_path() / "selvaro-resolv-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;
  const std::filesystem::path dir = pattern;
  const bool ok =
      bind_file(dir, "hosts", kIsolatedHosts, "/etc/hosts") &&
      bind_file(dir, "nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf") &&
      bind_file(dir, "resolv.conf", "nameserver 127.255.255.254\noptions timeout:1 attempts:1\n",
                "/etc/resolv.conf");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok;
}

const bool kIsolated = isolate();

}  // namespace

bool resolver_isolated() {
  return kIsolated;
}

}  // namespace selvaro::testing
