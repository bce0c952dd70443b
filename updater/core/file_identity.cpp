/*
 * Computes SHA-256 in plain code and uses it, with the byte count, to identify a file's content.
 * Sha256 gathers input into 64-byte blocks and compresses each full block into its eight-word
 * state. HexDigest then pads the message as the standard requires and writes the state as
 * lower-case hex. IdentifyFile streams a regular file through one hasher in 64 KiB reads, so
 * memory stays fixed whatever the file's size.
 */
#include "core/file_identity.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// Rotates right by n. Callers pass n between 2 and 25, never 0 or 32, where the left shift would
// be undefined.
std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
 public:
  // Input may arrive in pieces of any size. Each block fills until it holds 64 bytes and is then
  // compressed. length_ counts every byte added, for the padding.
  void Add(const unsigned char* data, std::size_t size) {
    length_ += size;
    while (size > 0) {
      const std::size_t take = std::min(size, block_.size() - used_);
      std::copy(data, data + take, block_.begin() + static_cast<std::ptrdiff_t>(used_));
      used_ += take;
      data += take;
      size -= take;
      if (used_ == block_.size()) {
        Compress();
        used_ = 0;
      }
    }
  }

  // Adding the padding changes the hasher, so this is called once per hasher, with no Add after
  // it.
  std::string HexDigest() {
    // The length is taken before the padding goes through Add, which counts those bytes too. For
    // example, with 3 bytes, bits is 24. One 0x80 byte and 52 zeros bring used_ to 56, and the
    // 8-byte count of 24 completes the block, which is then compressed.
    const std::uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    Add(&one, 1);
    // When the 0x80 byte leaves used_ past 56, the zeros fill and compress that block, then
    // continue in a fresh block up to 56.
    const unsigned char zero = 0;
    while (used_ != 56) Add(&zero, 1);
    unsigned char tail[8];
    // The bit count is written big-endian, top byte first.
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Add(tail, 8);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each state word gives eight hex digits, most significant first, so the 8 words make the
    // 64-digit text.
    for (std::uint32_t word : state_)
      for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(digits[(word >> shift) & 0xf]);
    return hex;
  }

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;

  // Runs one 64-round compression over the full block_ and adds the result into state_, word by
  // word and modulo 2^32.
  void Compress() {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t(block_[4 * i]) << 24 | std::uint32_t(block_[4 * i + 1]) << 16 |
             std::uint32_t(block_[4 * i + 2]) << 8 | std::uint32_t(block_[4 * i + 3]);
    // Expands the 16 block words, read big-endian above, into 64 schedule words.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4], f = state_[5],
                  g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
  }
};

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hash.HexDigest();
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link, a folder or a missing path all give nothing.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 hash;
  FileIdentity identity;
  std::vector<char> buffer(1 << 16);
  // A read may stop short at the end of the file. gcount reports what actually arrived, so the
  // last partial buffer is still hashed and counted.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = in.gcount();
    hash.Add(reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<std::size_t>(count));
    identity.size += static_cast<std::uint64_t>(count);
  }
  // Only a loop that ended at the end of the file gives an identity; a read error means the
  // content is incomplete.
  if (in.bad() || !in.eof()) return std::nullopt;
  identity.sha256 = hash.HexDigest();
  return identity;
}
