// The progress line: "quarn: read and indexed 120/1000 file versions", redrawn in place.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Short runs stay silent: a display that flashes for a moment is noise.
constexpr auto kQuietFor = std::chrono::milliseconds(300);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress() : enabled(isatty(STDERR_FILENO) != 0) {}

void Progress::update(size_t done, size_t total) {
  if (!enabled) return;
  auto now = std::chrono::steady_clock::now();
  if (now - started < kQuietFor || (drawn && now - last_drawn < kRedrawEvery && done < total)) {
    return;
  }
  std::fprintf(stderr, "\r\x1b[Kquarn: read and indexed %zu/%zu file versions", done, total);
  std::fflush(stderr);
  drawn = true;
  last_drawn = now;
}

void Progress::finish() {
  if (!drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn = false;
}
