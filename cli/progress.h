// A one-line progress display on standard error for long repository diffs.
#pragma once

#include <chrono>
#include <cstddef>

// Drawn only when standard error is a terminal and the work has taken more than a moment;
// erased at the end, so nothing of it stays on the screen or reaches a file.
struct Progress {
  bool enabled = false;
  bool drawn = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_drawn{};

  Progress();
  void update(size_t done, size_t total);
  void finish();
};
