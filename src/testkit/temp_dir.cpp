/*
 * Makes a uniquely named folder with mkdtemp and removes it recursively in the destructor,
 * alongside small file helpers. The destructor first adds owner permissions to everything below
 * the folder, so remove_all can enter and empty folders that were made read-only. Errors go into
 * an error_code, so the destructor never throws on a failed clean-up.
 */
#include "testkit/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testkit {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/mervanik-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place in the buffer, so afterwards `pattern` holds the real
  // path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed below " + parent);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files must not stop the clean-up of folders that hold them.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The permission is added before increment opens the entry, so a folder without read or
    // execute bits becomes enterable before the iterator descends into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
  std::string full = Join(relative);
  // A plain name's parent is the temporary folder itself, which already exists.
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::MakeDir(std::string_view relative) const {
  std::string full = Join(relative);
  fs::create_directories(full);
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

void SetReadOnly(const std::string& path, bool read_only) {
  // Changes the owner, group and others write bits together.
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

bool Installed(const std::string& program) {
  // command -v exits with 0 only when it finds the name; the name is quoted with single quotes.
  return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testkit
