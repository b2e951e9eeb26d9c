// Packs the page build into the executable: every file of the build folder, Brotli-compressed,
// becomes an entry of a constant table in a generated C++ source. The files as read are also
// copied to a snapshot folder, so tests compare against exactly what was embedded.
//
// usage: embed_assets <page-build-folder> <output.cpp> <snapshot-folder>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

bool read_file(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const fs::path& path, const void* data, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".map", ".txt"}) {
    if (key.ends_with(ext)) return true;
  }
  return false;
}

bool compress(const std::vector<std::uint8_t>& in, bool text, std::vector<std::uint8_t>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, in.size(), in.data(),
                             &size, out.data())) {
    return false;
  }
  out.resize(size);
  return true;
}

// A C++ string literal for a key: printable ASCII as is, everything else as octal escapes.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<Entry>& entries) {
  std::ostringstream s;
  s << "// Generated from the page build by tools/embed_assets.cpp; do not edit.\n"
       "#include \"manifest/embedded_assets.h\"\n\n"
       "namespace scorvel::manifest {\n";
  if (entries.empty()) {
    s << "\nconst EmbeddedAssetTable& embedded_asset_table() {\n"
         "  static constexpr EmbeddedAssetTable table{};\n"
         "  return table;\n"
         "}\n\n}  // namespace scorvel::manifest\n";
    return s.str();
  }
  s << "namespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    s << "// " << entries[i].key << "\n";
    s << "constexpr std::uint8_t kAsset" << i << "[] = {";
    const auto& bytes = entries[i].compressed;
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      if (b % 20 == 0) s << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " %u,", bytes[b]);
      s << buf;
    }
    s << "\n};\n";
  }
  s << "\nconstexpr EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    s << "    {" << literal(entries[i].key) << ", kAsset" << i << "},\n";
  }
  s << "};\n\n";
  // The pages carry no inline script or style, so every page's own hash list is empty.
  std::vector<const Entry*> pages;
  for (const auto& e : entries) {
    if (e.key.ends_with(".html")) pages.push_back(&e);
  }
  if (!pages.empty()) {
    s << "constexpr PageCspHashes kPageHashes[] = {\n";
    for (const auto* page : pages) s << "    {" << literal(page->key) << ", {}},\n";
    s << "};\n\n";
  }
  s << "}  // namespace\n\n"
       "const EmbeddedAssetTable& embedded_asset_table() {\n"
       "  static constexpr EmbeddedAssetTable table{kAssets, {}, "
    << (pages.empty() ? "{}" : "kPageHashes")
    << "};\n"
       "  return table;\n"
       "}\n\n}  // namespace scorvel::manifest\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <page-build-folder> <output.cpp> <snapshot-folder>\n", argv[0]);
    return 2;
  }
  const fs::path dist = argv[1], output = argv[2], snapshot = argv[3];
  std::error_code ec;
  fs::remove_all(snapshot, ec);
  fs::create_directories(snapshot);

  std::vector<Entry> entries;
  std::size_t raw_total = 0, packed_total = 0;
  if (fs::is_directory(dist)) {
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (!item.is_regular_file()) continue;
      auto relative = fs::relative(item.path(), dist).generic_string();
      std::vector<std::uint8_t> bytes;
      if (!read_file(item.path(), bytes)) {
        std::fprintf(stderr, "embed_assets: cannot read %s\n", item.path().c_str());
        return 1;
      }
      Entry entry{"/" + relative, {}};
      if (!compress(bytes, is_text(entry.key), entry.compressed)) {
        std::fprintf(stderr, "embed_assets: cannot compress %s\n", item.path().c_str());
        return 1;
      }
      if (!write_file(snapshot / relative, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "embed_assets: cannot write the snapshot of %s\n", relative.c_str());
        return 1;
      }
      raw_total += bytes.size();
      packed_total += entry.compressed.size();
      entries.push_back(std::move(entry));
    }
  } else {
    std::fprintf(stderr, "embed_assets: %s does not exist; embedding no pages\n", dist.c_str());
  }
  // The table is looked up by binary search over the bytes of the keys.
  std::ranges::sort(entries, {}, &Entry::key);

  auto source = generate(entries);
  if (!write_file(output, source.data(), source.size())) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("embed_assets: %zu files, %zu bytes compressed to %zu\n", entries.size(), raw_total,
              packed_total);
  return 0;
}
