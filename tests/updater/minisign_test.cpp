// Package signatures against fixtures the minisign tool makes at test time: a good package
// passes; a flipped byte, another key id, an edited trusted comment, an unknown algorithm, bad
// Base64 and a foreign key each fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "updater/minisign.h"

namespace scorvel::updater {
namespace {

constexpr const char* kMinisign = "/usr/bin/minisign";

// Encodes three bytes as four characters and pads a remainder of one or two bytes with '='. The
// single byte 0x4d gives v = 0x4d0000, so the indices 19 and 16, then two pads: "TQ==". Empty
// input gives an empty string.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would be sign-extended and set
    // the bits of its neighbours in v.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Replaces line `index` (0-based) of a minisign file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    auto end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  // at() throws std::out_of_range for a line the file does not have, so a wrong index stops the
  // test instead of leaving the text unchanged. The rebuilt text ends in a newline whether or not
  // the input did.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here or in a helper makes gtest skip the test body. The keys and the
  // package have to exist before sign() can use them, and the legacy signature gets a name of its
  // own so that it does not overwrite package.minisig.
  void SetUp() override {
    ASSERT_EQ(std::system((std::string(kMinisign) + " -v >/dev/null 2>&1").c_str()), 0)
        << kMinisign << " is missing (scripts/setup installs it)";
    make_key("key");
    make_key("other");
    testing::write_file(dir / "package", package);
    sign("package", "key", "", "timestamp:1700000000\tfile:scorvel");
    sign("package", "key", "-l", "legacy", "package.legacy.minisig");
  }
  void make_key(const std::string& name) {
    // -W makes a key without a password, so the tool does not stop to ask for one.
    const std::string command = std::string(kMinisign) + " -G -W -p " + (dir / (name + ".pub")).string() + " -s " +
                                (dir / (name + ".key")).string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void sign(const std::string& file, const std::string& key, const std::string& flags, const std::string& comment,
            const std::string& out = "package.minisig") {
    // The comment sits in single quotes so that the shell passes its tab and spaces on unchanged;
    // it must not contain a single quote itself.
    const std::string command = std::string(kMinisign) + " -S " + flags + " -s " + (dir / (key + ".key")).string() +
                                " -m " + (dir / file).string() + " -x " + (dir / out).string() + " -t '" + comment +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  PublicKey key(const std::string& name) {
    // EXPECT is used since ASSERT needs a function returning void. After a failed parse value_or()
    // hands back an empty key, so the failure is recorded without reading a missing value.
    auto parsed = parse_public_key(base64(testing::read_file(dir / (name + ".pub"))));
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return parsed.value_or(PublicKey{});
  }

  testing::TempDir dir{"scorvel-minisign"};
  // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  std::string package = std::string("\x7f" "ELF scorvel 1.3.0 package bytes", 30);
};

TEST_F(MinisignTest, AGoodPackagePassesInBothFormats) {
  const std::string signature = testing::read_file(dir / "package.minisig");
  auto comment = verify_signature(key("key"), base64(signature), bytes_of(package));
  ASSERT_TRUE(comment.has_value()) << comment.error();
  EXPECT_EQ(*comment, "timestamp:1700000000\tfile:scorvel");
  // The key and signature files' own texts are taken as well as their Base64.
  EXPECT_TRUE(verify_signature(key("key"), signature, bytes_of(package)).has_value());
  EXPECT_TRUE(verify_signature(key("key"), testing::read_file(dir / "package.legacy.minisig"), bytes_of(package)));
}

TEST_F(MinisignTest, AnythingAlteredFailsClosed) {
  const std::string signature = testing::read_file(dir / "package.minisig");
  std::string flipped = package;
  flipped[7] ^= 1;

  // The signature line's bytes: algorithm (2), key id (8), signature (64). kFlip changes the byte
  // whatever it is (a fixed value would leave a random key id as it was once in 256 runs).
  constexpr char kFlip = 0;
  // Decodes the second line of the signature file, changes the byte at `at` and encodes it again,
  // leaving the other lines as they were. Offset 3 falls in the key id, offset 1 is the second
  // algorithm byte.
  auto signature_line = [&](std::size_t at, char value) {
    const auto start = signature.find('\n') + 1;
    const std::string line = signature.substr(start, signature.find('\n', start) - start);
    std::string raw;
    // Decode through the library's own parser by re-signing is not possible; edit the Base64
    // by decoding it here.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned buffer = 0;
    int bits = 0;
    for (char c : line) {
      if (c == '=') break;
      // Six bits come in per character and eight go out once there are enough: 'T' and 'Q' (19,
      // 16) make 1232 with 12 bits, and 1232 >> 4 is 0x4d, with 4 bits left over.
      buffer = (buffer << 6) | static_cast<unsigned>(kAlphabet.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        raw.push_back(static_cast<char>((buffer >> bits) & 0xff));
      }
    }
    raw[at] = value == kFlip ? static_cast<char>(raw[at] ^ 1) : value;
    return with_line(signature, 1, base64(raw));
  };

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    PublicKey key;
  };
  const std::vector<Case> cases{
      {"a flipped byte", signature, flipped, key("key")},
      {"another key id", signature_line(3, kFlip), package, key("key")},
      {"an edited trusted comment", with_line(signature, 2, "trusted comment: timestamp:1700000000\tfile:evil"),
       package, key("key")},
      {"an unknown algorithm", signature_line(1, 'X'), package, key("key")},
      {"bad Base64", with_line(signature, 1, "!!not base64!!"), package, key("key")},
      {"a foreign key", signature, package, key("other")},
      {"a truncated file", signature.substr(0, signature.find("trusted")), package, key("key")},
      {"not a signature at all", "hello", package, key("key")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(verify_signature(c.key, c.signature, bytes_of(c.data)).has_value());
    // The same altered text must also fail when wrapped in Base64, the other form verify_signature
    // takes.
    EXPECT_FALSE(verify_signature(c.key, base64(c.signature), bytes_of(c.data)).has_value());
  }
}

TEST(MinisignKey, MalformedKeysAreRefused) {
  // "AAAA" is valid Base64 but decodes to just three bytes, too few for a key.
  for (std::string text : {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\n", "not base64 at all!"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_public_key(text).has_value());
  }
}

}  // namespace
}  // namespace scorvel::updater
