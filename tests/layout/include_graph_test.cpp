// The source folders include each other without a cycle (each module builds on the ones below
// it), and only the Linux backend reaches the operating system and the desktop libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace scorvel::layout {
namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

fs::path source_root() { return fs::path(SCORVEL_TEST_SOURCE_DIR) / "src"; }

// Folder -> the other folders its files include ("config/x.h" names the folder "config").
Graph include_graph(const fs::path& root) {
  Graph graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    // The first component of the relative path is the node, so platform/linux/x.cpp counts as
    // "platform", and a source file lying directly in the root becomes a node under its own file
    // name.
    const std::string from = fs::relative(entry.path(), root).begin()->string();
    // Indexing creates the entry even for a folder that includes no other; graph.at() in the
    // search and the tests throws on a missing key.
    graph[from];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("#include \"")) continue;
      // `#include "` is 10 characters long, so the name starts at index 10: `#include
      // "config/x.h"` has its closing quote at 20 and gives the 10 characters config/x.h.
      const std::string target = line.substr(10, line.find('"', 10) - 10);
      const auto slash = target.find('/');
      if (slash == std::string::npos) continue;
      const std::string to = target.substr(0, slash);
      // A first component that is no folder under the root adds no edge.
      if (to != from && fs::is_directory(root / to)) graph[from].insert(to);
    }
  }
  return graph;
}

// One cycle as "a -> b -> a", or empty when there is none.
std::string find_cycle(const Graph& graph) {
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string found;
  // A depth-first walk; the lambda receives itself as `self` because it cannot name itself while
  // being defined.
  auto visit = [&](auto&& self, const std::string& node) -> void {
    state[node] = 1;
    path.push_back(node);
    for (const auto& next : graph.at(node)) {
      if (!found.empty()) return;
      // A neighbour still on the path closes a cycle, which begins at that neighbour and not where
      // the walk began: with path a, b, c and an edge from c to b, the text is "b -> c -> b".
      if (state[next] == 1) {
        auto start = std::find(path.begin(), path.end(), next);
        for (auto it = start; it != path.end(); ++it) found += *it + " -> ";
        found += next;
        return;
      }
      // Finished nodes are skipped, as everything reachable from them was walked without a cycle.
      // The contains() check keeps graph.at() from throwing on a folder with no entry.
      if (state[next] == 0 && graph.contains(next)) self(self, next);
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& [node, edges] : graph) {
    if (found.empty() && state[node] == 0) visit(visit, node);
  }
  return found;
}

TEST(IncludeGraph, FindsACycleBetweenFolders) {
  EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}), "");
  EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
  EXPECT_EQ(find_cycle({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"b"}}}), "b -> c -> b");
}

TEST(IncludeGraph, SourceFoldersFormNoCycle) {
  const Graph graph = include_graph(source_root());
  // An empty graph would pass the cycle check too, so known folders must be present first.
  ASSERT_TRUE(graph.contains("config") && graph.contains("state"));
  EXPECT_EQ(find_cycle(graph), "");
  // The configuration sits below the state every module reads.
  EXPECT_FALSE(graph.at("config").contains("diagnostics"));
  // A one-way include upwards forms no cycle, so these direct edges are checked separately.
  EXPECT_FALSE(graph.at("config").contains("overlay"));
  EXPECT_FALSE(graph.at("config").contains("state"));
  EXPECT_TRUE(graph.at("util").empty()) << "util is the bottom layer";
}

TEST(IncludeGraph, OnlyTheLinuxBackendIncludesSystemHeaders) {
  const fs::path root = source_root();
  const fs::path backend = root / "platform" / "linux";
  // Entries without a closing bracket match by prefix: "<sys/" covers <sys/wait.h>.
  const std::string_view system_headers[] = {"<unistd.h>", "<fcntl.h>", "<pthread.h>", "<signal.h>", "<sys/",
                                             "<gtk/", "<gdk/", "<glib", "<gio/", "<X11/", "<xcb/", "<webkit2/"};
  std::vector<std::string> offenders;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The added slash keeps a sibling whose name merely starts with "linux" from being exempt.
    if (!entry.is_regular_file() || entry.path().string().starts_with(backend.string() + "/")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("#include <")) continue;
      for (auto header : system_headers) {
        if (line.find(header) != std::string::npos) offenders.push_back(entry.path().string() + ": " + line);
      }
    }
  }
  // Comparing whole lists makes a failure print the offending files and lines.
  EXPECT_EQ(offenders, std::vector<std::string>{});
}

}  // namespace
}  // namespace scorvel::layout
