/*
 * Extracts a PE image's version resource and looks up values inside it, checking every read
 * against the bounds of the bytes it was given and returning nullopt on any malformed input.
 * ReadPeVersionResource goes from the MZ and PE headers to the resource data directory and maps
 * relative virtual addresses to file offsets through the section table. It then walks the
 * three-level resource directory to the first version entry and returns that entry's root block.
 * FindVersionValue takes such a block tree and descends through nested length-prefixed blocks by a
 * backslash-separated key path, returning where the value lies and whether it is text.
 */
#include "linux/pe_version_resource.h"

#include <algorithm>
#include <vector>

namespace platform_linux {
namespace {

// Resource type id looked up at the top level of the resource directory; the name and language
// levels below it take their first entry.
constexpr uint32_t kResourceTypeVersion = 16;
// High bit of a directory entry's target: set means the low 31 bits are the offset of a
// subdirectory within the resource data, clear means the offset of a data entry.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;

// Little-endian read; the offset is checked before `size - offset` so a large offset cannot wrap
// the subtraction. For example the bytes 0x34 0x12 give 0x1234.
bool Read16(std::string_view bytes, size_t offset, uint16_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  value = static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
  return true;
}

// Built from two 16-bit reads, so both halves pass the same bounds check.
bool Read32(std::string_view bytes, size_t offset, uint32_t& value) {
  uint16_t low = 0, high = 0;
  if (!Read16(bytes, offset, low) || !Read16(bytes, offset + 2, high)) return false;
  value = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
  return true;
}

// Only four fields of each 40-byte section header are used: virtual size at +8, address at +12,
// raw size at +16 and raw offset at +20.
struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// The file offset of `size` bytes at a relative virtual address, inside one section's raw data.
std::optional<size_t> FileOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t size,
                                 size_t imageSize) {
  // The first section whose raw data holds the whole range wins. For example, a section at 0x1000
  // with raw offset 0x400 maps rva 0x1010 with size 8 to file offset 0x410.
  for (const auto& section : sections) {
    uint64_t start = section.virtualAddress;
    if (rva < start) continue;
    // The sums are 64-bit so that `inSection + size` cannot wrap. Bounding by rawSize rather than
    // virtualSize means bytes present only in memory are not found.
    uint64_t inSection = rva - start;
    if (inSection + size > section.rawSize) continue;
    uint64_t offset = static_cast<uint64_t>(section.rawOffset) + inSection;
    // A matching section whose raw data runs past the image end fails the whole lookup; later
    // sections are not tried.
    if (offset + size > imageSize) return std::nullopt;
    return static_cast<size_t>(offset);
  }
  return std::nullopt;
}

// The first entry of a resource directory whose id matches (any when `id` is empty).
std::optional<uint32_t> DirectoryEntry(std::string_view resources, uint32_t directory, std::optional<uint32_t> id) {
  // A directory header holds the named-entry count at +12 and the id-entry count at +14; its
  // 8-byte entries start at +16.
  uint16_t named = 0, ids = 0;
  if (!Read16(resources, size_t{directory} + 12, named) || !Read16(resources, size_t{directory} + 14, ids))
    return std::nullopt;
  size_t count = size_t{named} + ids;
  for (size_t i = 0; i < count; ++i) {
    size_t entry = size_t{directory} + 16 + i * 8;
    uint32_t name = 0, target = 0;
    if (!Read32(resources, entry, name) || !Read32(resources, entry + 4, target)) return std::nullopt;
    // Named entries come first; a type id never has the name flag.
    if (id && (i < named || name != *id)) continue;
    // The target is returned raw, with the subdirectory flag still in place for the caller to
    // test.
    return target;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadPeVersionResource(std::string_view image) {
  // The 0x40 minimum guarantees that the PE header offset at 0x3C can be read.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  uint32_t pe = 0;
  if (!Read32(image, 0x3C, pe)) return std::nullopt;
  // 24 covers the 4-byte signature and the 20-byte file header. The section count is at +6 and the
  // optional header size at +20.
  if (size_t{pe} + 24 > image.size() || image.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!Read16(image, size_t{pe} + 6, sectionCount) || !Read16(image, size_t{pe} + 20, optionalSize)) return std::nullopt;
  size_t optional = size_t{pe} + 24;
  if (!Read16(image, optional, magic)) return std::nullopt;
  size_t directories = 0;
  // The magic value selects where the data directories start in the optional header: 96 for 0x10b
  // and 112 for 0x20b. Their count is the 32-bit field just before them.
  if (magic == 0x10b)
    directories = 96;
  else if (magic == 0x20b)
    directories = 112;
  else
    return std::nullopt;
  uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
  // The resource directory is entry 2, at +16 and +20 past the start of the data directories. The
  // image must declare at least three entries, and the optional header must be large enough to
  // hold them.
  if (!Read32(image, optional + directories - 4, directoryCount) || directoryCount < 3) return std::nullopt;
  if (directories + 3 * 8 > optionalSize) return std::nullopt;
  if (!Read32(image, optional + directories + 16, resourceRva) ||
      !Read32(image, optional + directories + 20, resourceSize) || resourceRva == 0 || resourceSize == 0)
    return std::nullopt;

  std::vector<Section> sections;
  // The section table follows the optional header at its declared size, not at a fixed offset.
  size_t table = optional + optionalSize;
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t header = table + i * 40;
    Section section{};
    if (!Read32(image, header + 8, section.virtualSize) || !Read32(image, header + 12, section.virtualAddress) ||
        !Read32(image, header + 16, section.rawSize) || !Read32(image, header + 20, section.rawOffset))
      return std::nullopt;
    sections.push_back(section);
  }

  auto resourceOffset = FileOffset(sections, resourceRva, resourceSize, image.size());
  if (!resourceOffset) return std::nullopt;
  // All directory offsets below are relative to this view, so any offset beyond resourceSize fails
  // inside Read16 or Read32.
  std::string_view resources = image.substr(*resourceOffset, resourceSize);

  // Three levels: type, name, language; the first name and language are taken.
  uint32_t node = 0;
  std::optional<uint32_t> want = kResourceTypeVersion;
  // The first two levels must lead to subdirectories: first the version type id, then any name.
  // The language level below must end in a data entry.
  for (int level = 0; level < 2; ++level) {
    auto target = DirectoryEntry(resources, node, want);
    if (!target || (*target & kSubdirectoryFlag) == 0) return std::nullopt;
    node = *target & ~kSubdirectoryFlag;
    want.reset();
  }
  auto leaf = DirectoryEntry(resources, node, std::nullopt);
  if (!leaf || (*leaf & kSubdirectoryFlag) != 0) return std::nullopt;
  uint32_t dataRva = 0, dataSize = 0;
  // A data entry holds an image-relative RVA at +0 and a size at +4, so the data is mapped through
  // the sections again.
  if (!Read32(resources, *leaf, dataRva) || !Read32(resources, size_t{*leaf} + 4, dataSize)) return std::nullopt;
  auto dataOffset = FileOffset(sections, dataRva, dataSize, image.size());
  if (!dataOffset) return std::nullopt;
  std::string_view data = image.substr(*dataOffset, dataSize);
  uint16_t rootLength = 0;
  // The root block's first word is its total length. The result is cut to that length, and it must
  // cover at least the 6-byte block header.
  if (!Read16(data, 0, rootLength) || rootLength < 6 || rootLength > data.size()) return std::nullopt;
  return std::string(data.substr(0, rootLength));
}

namespace {

// A parsed block, with every offset relative to the tree. children is where nested blocks begin,
// after the value padded to 4 bytes.
struct Block {
  size_t start = 0;
  size_t end = 0;
  std::u16string key;
  size_t valueOffset = 0;
  size_t valueLength = 0;
  bool text = false;
  size_t children = 0;
};

// Rounds up to a multiple of 4; for example 13 becomes 16 and 16 stays 16.
size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One block at `start` within [start, limit).
std::optional<Block> ReadBlock(std::string_view tree, size_t start, size_t limit) {
  uint16_t length = 0, valueLength = 0, type = 0;
  if (!Read16(tree, start, length) || !Read16(tree, start + 2, valueLength) || !Read16(tree, start + 4, type))
    return std::nullopt;
  // The header holds length, value length and type. The block must fit within `limit`, which is
  // its parent's end, or the tree size for the root.
  if (length < 6 || length > limit - start) return std::nullopt;
  Block block;
  block.start = start;
  block.end = start + length;
  size_t at = start + 6;
  for (;;) {
    uint16_t unit = 0;
    // The key is a null-terminated UTF-16 string right after the 6-byte header, and its terminator
    // must lie inside the block.
    if (at + 2 > block.end || !Read16(tree, at, unit)) return std::nullopt;
    at += 2;
    if (unit == 0) break;
    block.key.push_back(static_cast<char16_t>(unit));
  }
  // Type 1 marks a text value; any other type is treated as binary.
  block.text = type == 1;
  block.valueOffset = Align4(at);
  // A text value's length counts UTF-16 units.
  block.valueLength = block.text ? size_t{valueLength} * 2 : valueLength;
  // Clamped so that `block.end - block.valueOffset` below cannot wrap.
  if (block.valueOffset > block.end) block.valueOffset = block.end;
  if (block.valueLength > block.end - block.valueOffset) {
    if (!block.text) return std::nullopt;
    // Some resource compilers count text in bytes: keep what lies inside the block.
    block.valueLength = (block.end - block.valueOffset) & ~size_t{1};
  }
  // For example, a value at 40 with length 6 puts the children at 48, but never past the block's
  // end.
  block.children = std::min(Align4(block.valueOffset + block.valueLength), block.end);
  return block;
}

// Case-insensitive for ASCII letters only; every other unit must match exactly.
bool KeyEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// An empty path, or one of backslashes only, yields the root block's own value.
std::optional<VersionValue> FindVersionValue(std::string_view tree, std::u16string_view path) {
  auto block = ReadBlock(tree, 0, tree.size());
  if (!block) return std::nullopt;
  size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == u'\\') ++at;
    if (at >= path.size()) break;
    size_t end = path.find(u'\\', at);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view key = path.substr(at, end - at);
    at = end;
    std::optional<Block> found;
    size_t child = block->children;
    // Siblings are scanned in order, each starting at the aligned end of the previous one. A
    // malformed sibling ends the search with nullopt even if a later one would match.
    while (child < block->end) {
      auto next = ReadBlock(tree, child, block->end);
      if (!next) return std::nullopt;
      if (KeyEquals(next->key, key)) {
        found = next;
        break;
      }
      child = Align4(next->end);
    }
    if (!found) return std::nullopt;
    block = found;
  }
  // The offset and length are relative to `tree`, and for text the length is in bytes.
  return VersionValue{block->valueOffset, block->valueLength, block->text};
}

}  // namespace platform_linux
