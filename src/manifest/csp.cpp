/*
 * Rewrites a content-security policy by parsing it into directives, changing the list and
 * rendering it again. One entry point produces the text index.html declares, the other adds the
 * hashes of one response. Directive order is kept, while spacing is normalised on the way through.
 */
#include "manifest/csp.h"

#include <algorithm>
#include <vector>

namespace scorvel::manifest {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Pieces without words are dropped, so a final or doubled semicolon adds no empty directive. The
// first word is the name, the rest its sources.
std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    auto semicolon = policy.find(';');
    auto words = split_words(policy.substr(0, semicolon));
    if (!words.empty()) {
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      directives.push_back(std::move(d));
    }
    if (semicolon == std::string_view::npos) break;
    policy.remove_prefix(semicolon + 1);
  }
  return directives;
}

std::string render(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// With no hashes it does nothing, so no directive is added without need. A newly added directive
// replaces the default-src fallback for its kind, so 'self' has to be listed or the page's own
// files would be blocked. Browsers ignore 'unsafe-inline' beside a hash, so a style hash narrows
// style-src.
void merge(std::vector<Directive>& directives, std::string_view name,
           const std::vector<std::string>& hashes) {
  if (hashes.empty()) return;
  auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) {
    directives.push_back({std::string(name), {}});
    // push_back may have moved the elements, so the iterator is taken afresh.
    it = directives.end() - 1;
  }
  if (std::ranges::find(it->sources, "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  it->sources.insert(it->sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

// Expects a policy without script-src, since it inserts one unconditionally. Without a default-src
// the new directive goes first.
std::string index_page_policy(std::string_view policy) {
  auto directives = parse(policy);
  auto default_src = std::ranges::find(directives, "default-src", &Directive::name);
  auto at = default_src == directives.end() ? directives.begin() : default_src + 1;
  directives.insert(at, Directive{"script-src", {"'self'"}});
  return render(directives) + ";";
}

std::string policy_with_hashes(std::string_view policy, std::span<const CspHash> hashes) {
  // Returning early keeps the text exactly as given, which parsing and rendering might not.
  if (hashes.empty()) return std::string(policy);
  std::vector<std::string> scripts, styles;
  for (const auto& h : hashes) {
    (h.kind == CspHashKind::Script ? scripts : styles).emplace_back(h.source);
  }
  auto directives = parse(policy);
  merge(directives, "script-src", scripts);
  merge(directives, "style-src", styles);
  return render(directives);
}

}  // namespace scorvel::manifest
