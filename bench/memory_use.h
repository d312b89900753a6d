#pragma once
// What the process holds: bytes allocated through malloc (every arena, mmapped
// blocks too) and the resident set size and its peak, from the kernel.
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace chartfile::bench {

inline std::size_t mallocHeld() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
inline std::size_t statusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  std::size_t kb = 0;
  while (status >> name) {
    if (name == field + ":") {
      status >> kb;
      return kb;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// From here on VmHWM is the peak since this call.
inline void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace chartfile::bench
