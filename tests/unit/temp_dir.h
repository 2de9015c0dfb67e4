// A fresh directory under /tmp for tests that need files, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Writes bytes to `path`, creating its directories.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/quarn-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `name` (relative to the directory) and returns its full path.
  std::string write(const std::string& name, std::string_view bytes) const {
    std::string full = path + "/" + name;
    write_file(full, bytes);
    return full;
  }
};
