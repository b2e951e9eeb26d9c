#include "util/image_header.h"

#include <algorithm>

namespace scorvel::image_header {

namespace {

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint8_t u8(std::size_t at) const { return b_[at]; }
  std::uint32_t be16(std::size_t at) const { return std::uint32_t{b_[at]} << 8 | b_[at + 1]; }
  std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
  std::uint32_t le16(std::size_t at) const { return std::uint32_t{b_[at + 1]} << 8 | b_[at]; }
  std::uint32_t le32(std::size_t at) const { return le16(at + 2) << 16 | le16(at); }
  bool starts_with(std::initializer_list<std::uint8_t> prefix) const {
    return has(0, prefix.size()) && std::equal(prefix.begin(), prefix.end(), b_.begin());
  }

 private:
  std::span<const std::uint8_t> b_;
};

std::optional<Stated> png(const Bytes& b) {
  // The signature, then the IHDR chunk's length and name, then width and height.
  if (!b.has(0, 24) || b.u8(12) != 'I' || b.u8(13) != 'H' || b.u8(14) != 'D' || b.u8(15) != 'R') return std::nullopt;
  return Stated{Format::Png, b.be32(16), b.be32(20)};
}

std::optional<Stated> bmp(const Bytes& b) {
  // The 14-byte file header, then the info header: 12 bytes with 16-bit sides, or 40 and more
  // with 32-bit ones (a negative height means rows from the top).
  if (!b.has(14, 4)) return std::nullopt;
  const std::uint32_t info = b.le32(14);
  if (info == 12 && b.has(18, 4)) return Stated{Format::Bmp, b.le16(18), b.le16(20)};
  if (info < 40 || !b.has(18, 8)) return std::nullopt;
  const auto side = [](std::uint32_t raw) {
    const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
    return static_cast<std::uint64_t>(value < 0 ? -value : value);
  };
  return Stated{Format::Bmp, side(b.le32(18)), side(b.le32(22))};
}

std::optional<Stated> jpeg(const Bytes& b) {
  // Segments after the start marker, up to the first frame header (SOF0 to SOF15 but for the
  // tables DHT, JPG and DAC), which holds the height, then the width.
  std::size_t at = 2;
  while (b.has(at, 2)) {
    if (b.u8(at) != 0xff) return std::nullopt;
    const std::uint8_t marker = b.u8(at + 1);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xd9 || !b.has(at + 2, 2)) return std::nullopt;
    const std::uint32_t length = b.be16(at + 2);
    if (length < 2) return std::nullopt;
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      if (length < 7 || !b.has(at + 4, 5)) return std::nullopt;
      const std::uint32_t height = b.be16(at + 5), width = b.be16(at + 7);
      // A height of 0 is given later in the scan; nothing states it up front.
      if (height == 0) return std::nullopt;
      return Stated{Format::Jpeg, width, height};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Skips a GIF's data sub-blocks from `at`; the offset after the terminator, none when cut short.
std::optional<std::size_t> skip_sub_blocks(const Bytes& b, std::size_t at) {
  while (b.has(at, 1)) {
    const std::uint8_t size = b.u8(at);
    at += 1 + size;
    if (size == 0) return at;
  }
  return std::nullopt;
}

std::optional<Stated> gif(const Bytes& b) {
  // The logical screen, then every frame: a decoder composes the frames on a canvas that also
  // covers a frame reaching past the screen, so the size is the box of all of them.
  if (!b.has(6, 7)) return std::nullopt;
  std::uint64_t width = b.le16(6), height = b.le16(8);
  const auto table = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  std::size_t at = 13 + table(b.u8(10));
  while (b.has(at, 1)) {
    const std::uint8_t introducer = b.u8(at);
    if (introducer == 0x3b) break;  // trailer
    if (introducer == 0x21) {       // extension: its label, then sub-blocks
      auto next = skip_sub_blocks(b, at + 2);
      if (!next) break;
      at = *next;
      continue;
    }
    if (introducer != 0x2c || !b.has(at, 10)) break;
    width = std::max<std::uint64_t>(width, std::uint64_t{b.le16(at + 1)} + b.le16(at + 5));
    height = std::max<std::uint64_t>(height, std::uint64_t{b.le16(at + 3)} + b.le16(at + 7));
    // The local colour table and the LZW code size, then the image's sub-blocks.
    auto next = skip_sub_blocks(b, at + 10 + table(b.u8(at + 9)) + 1);
    if (!next) break;
    at = *next;
  }
  return Stated{Format::Gif, width, height};
}

std::optional<Stated> tiff(const Bytes& b, bool little) {
  const auto u16 = [&](std::size_t at) { return little ? b.le16(at) : b.be16(at); };
  const auto u32 = [&](std::size_t at) { return little ? b.le32(at) : b.be32(at); };
  // The first image file directory: its entries' ImageWidth (256) and ImageLength (257), each a
  // SHORT (3) or LONG (4) held in the entry itself.
  const std::size_t directory = u32(4);
  if (!b.has(directory, 2)) return std::nullopt;
  const std::size_t entries = u16(directory);
  std::optional<std::uint64_t> width, height;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + i * 12;
    if (!b.has(entry, 12)) return std::nullopt;
    const std::uint32_t tag = u16(entry), type = u16(entry + 2);
    if (tag != 256 && tag != 257) continue;
    if (u32(entry + 4) != 1 || (type != 3 && type != 4)) return std::nullopt;
    const std::uint64_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    (tag == 256 ? width : height) = value;
  }
  if (!width || !height) return std::nullopt;
  return Stated{Format::Tiff, *width, *height};
}

}  // namespace

std::optional<Stated> read(std::span<const std::uint8_t> bytes) {
  const Bytes b(bytes);
  if (b.starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return png(b);
  if (b.starts_with({'B', 'M'})) return bmp(b);
  if (b.starts_with({0xff, 0xd8})) return jpeg(b);
  if (b.starts_with({'G', 'I', 'F', '8', '7', 'a'}) || b.starts_with({'G', 'I', 'F', '8', '9', 'a'})) return gif(b);
  if (b.starts_with({'I', 'I', 42, 0}) && b.has(4, 4)) return tiff(b, true);
  if (b.starts_with({'M', 'M', 0, 42}) && b.has(4, 4)) return tiff(b, false);
  return std::nullopt;
}

}  // namespace scorvel::image_header
