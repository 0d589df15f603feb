#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Bytes of heap in use as the allocator hands them out (usable sizes), counted on every
// allocation and release of the process, and the highest count since the last restart. The
// count covers everything that goes through malloc: C++ objects, pugixml, Cairo, the C library.
// Builds with a sanitizer keep their own allocator and count nothing (available() is false).
namespace heapcounter {

bool available();
std::size_t bytesInUse();
std::size_t peakBytes();
// Makes the peak the current count.
void restartPeak();

// A "Vm...:" line of /proc/self/status (VmRSS, VmHWM) in MB; 0 when it cannot be read.
inline double statusMB(const std::string& field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return 0.0;
}

}  // namespace heapcounter
