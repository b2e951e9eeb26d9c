#pragma once
// The memory a process tree holds, read from /proc: the benchmarks that weigh the program.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace scorvel::bench {

// This process and everything it started, recursively.
inline std::set<int> process_tree(int root) {
  std::set<int> tree{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      int pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0 || tree.contains(pid)) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      int ppid = 0;
      rest >> state >> ppid;
      if (tree.contains(ppid)) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// One field of the process's smaps_rollup ("Pss:", "Pss_Anon:", ...) in KiB; 0 when absent.
inline long long rollup_kib(int pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long long value = 0;
  while (in >> key) {
    if (key == field) {
      in >> value;
      return value;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

inline long long pss_kib(int pid) { return rollup_kib(pid, "Pss:"); }

// "12.3 MiB (anon 10.1, file 2.0, shmem 0.2)": where a process's PSS lies.
inline std::string pss_split(int pid) {
  char text[128];
  std::snprintf(text, sizeof text, "%.1f MiB (anon %.1f, file %.1f, shmem %.1f)", pss_kib(pid) / 1024.0,
                rollup_kib(pid, "Pss_Anon:") / 1024.0, rollup_kib(pid, "Pss_File:") / 1024.0,
                rollup_kib(pid, "Pss_Shmem:") / 1024.0);
  return text;
}

// "heap 3.1, arenas 40.2 in 9, other 12.0": a process's anonymous PSS in MiB by where it lies:
// the main heap (brk), glibc's per-thread malloc arenas (mappings that start on a 64 MiB
// boundary, the arenas' reservation size), and the rest (large allocations, stacks, caches).
inline std::string anon_split(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  double heap = 0, arenas = 0, other = 0;
  int arena_count = 0;
  enum { kHeap, kArena, kOther, kFile } kind = kFile;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const bool header = line.find('-') != std::string::npos && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                        line.find(':') > line.find(' ');
    if (header) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, name;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      const unsigned long long start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
      if (name == "[heap]") kind = kHeap;
      else if (inode != "0" || !name.empty()) kind = kFile;
      else if (start % (64ull << 20) == 0) kind = kArena, ++arena_count;
      else kind = kOther;
      continue;
    }
    if (kind == kFile || line.rfind("Pss:", 0) != 0) continue;
    const double mib = std::atof(line.c_str() + 4) / 1024.0;
    (kind == kHeap ? heap : kind == kArena ? arenas : other) += mib;
  }
  char text[128];
  std::snprintf(text, sizeof text, "heap %.1f, arenas %.1f in %d, other %.1f", heap, arenas, arena_count, other);
  return text;
}

inline std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace scorvel::bench
