#pragma once
// The memory a process tree holds, read from /proc: the benchmarks that weigh the program.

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

inline std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace scorvel::bench
