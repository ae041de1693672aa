// The benchmark floors' view of a packet folder: the paths of its *.qwk files
// (any case), in the order the folder lists them, as Mervanik takes them.
#pragma once

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Nothing, with the reason on standard error, when the folder cannot be read.
inline std::optional<std::vector<std::string>> PacketPaths(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    std::perror(folder.c_str());
    return std::nullopt;
  }
  std::vector<std::string> paths;
  while (const dirent* entry = readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length > 4 && strcasecmp(entry->d_name + length - 4, ".qwk") == 0)
      paths.push_back(folder + "/" + entry->d_name);
  }
  closedir(dir);
  return paths;
}
