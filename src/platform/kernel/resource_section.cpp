#include "platform/kernel/resource_section.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/win/errors.h"

namespace fs = std::filesystem;

namespace qv::kernel {
namespace {

// No module of ours carries resources anywhere near this; a larger section is damage.
constexpr std::uint64_t kMaxSectionBytes = 64u << 20;

constexpr std::size_t kElfHeaderBytes = 64;
constexpr std::size_t kSectionHeaderBytes = 64;
constexpr std::uint32_t kNoBits = 8;  // SHT_NOBITS: the section has no bytes in the file

template <typename T>
T ReadLe(const BYTE* p) {
  T value{};
  std::memcpy(&value, p, sizeof value);  // x86-64 is little-endian, as the files are
  return value;
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize, BYTE* out) {
  if (offset > fileSize || size > fileSize - offset) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<std::uint64_t>(in.gcount()) == size;
}

struct FileKey {
  std::string path;
  std::uintmax_t size;
  std::int64_t modified;
  auto operator<=>(const FileKey&) const = default;
};

struct Cache {
  std::mutex mutex;
  std::map<FileKey, std::shared_ptr<const ResourceImage>> images;
  std::map<const void*, const ResourceImage*> entries;
};

Cache& TheCache() {
  static auto* cache = new Cache;  // never destroyed: its data is handed out until the process ends
  return *cache;
}

}  // namespace

namespace {

// Finds the named section through a reader of the file's bytes. Every offset and length read
// from the file is checked against the file's size before it is used (ReadAt refuses a range
// that does not lie inside the file).
template <typename ReadAtFn>
std::vector<BYTE> FindElfSection(ReadAtFn readAt, std::uint64_t fileSize, const char* name, DWORD* error) {
  *error = ERROR_RESOURCE_DATA_NOT_FOUND;
  BYTE header[kElfHeaderBytes];
  if (!readAt(0, sizeof header, fileSize, header)) return {};
  // ELF, 64-bit, little-endian.
  if (std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[4] != 2 || header[5] != 1) return {};
  auto shoff = ReadLe<std::uint64_t>(header + 0x28);
  auto shentsize = ReadLe<std::uint16_t>(header + 0x3A);
  auto shnum = ReadLe<std::uint16_t>(header + 0x3C);
  auto shstrndx = ReadLe<std::uint16_t>(header + 0x3E);
  // Files with more than 0xff00 sections keep the counts elsewhere; ours never have that many.
  if (shentsize != kSectionHeaderBytes || shnum == 0 || shstrndx >= shnum) return {};
  std::vector<BYTE> table(std::size_t{shnum} * kSectionHeaderBytes);
  if (!readAt(shoff, table.size(), fileSize, table.data())) return {};

  auto sectionAt = [&](std::size_t i) { return table.data() + i * kSectionHeaderBytes; };
  const BYTE* names = sectionAt(shstrndx);
  auto namesOffset = ReadLe<std::uint64_t>(names + 0x18);
  auto namesSize = ReadLe<std::uint64_t>(names + 0x20);
  if (namesSize > kMaxSectionBytes || namesSize > fileSize) return {};
  std::vector<BYTE> nameBytes(namesSize);
  if (!readAt(namesOffset, namesSize, fileSize, nameBytes.data())) return {};

  std::size_t wantedLength = std::strlen(name);
  for (std::size_t i = 0; i < shnum; ++i) {
    const BYTE* section = sectionAt(i);
    auto nameOffset = ReadLe<std::uint32_t>(section);
    if (nameOffset >= namesSize || namesSize - nameOffset < wantedLength + 1) continue;
    if (std::memcmp(nameBytes.data() + nameOffset, name, wantedLength + 1) != 0) continue;
    if (ReadLe<std::uint32_t>(section + 4) == kNoBits) return {};
    auto offset = ReadLe<std::uint64_t>(section + 0x18);
    auto size = ReadLe<std::uint64_t>(section + 0x20);
    if (size > kMaxSectionBytes || size > fileSize) {
      *error = ERROR_BAD_FORMAT;
      return {};
    }
    std::vector<BYTE> bytes(size);
    if (!readAt(offset, size, fileSize, bytes.data())) {
      *error = ERROR_BAD_FORMAT;
      return {};
    }
    *error = 0;
    return bytes;
  }
  return {};
}

}  // namespace

std::vector<BYTE> ReadElfSection(const fs::path& host, const char* name, DWORD* error) {
  *error = ERROR_RESOURCE_DATA_NOT_FOUND;
  std::error_code ec;
  std::uint64_t fileSize = fs::file_size(host, ec);
  if (ec) {
    *error = fs::exists(host, ec) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return {};
  }
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    *error = ERROR_ACCESS_DENIED;
    return {};
  }
  auto readAt = [&in](std::uint64_t offset, std::uint64_t size, std::uint64_t total, BYTE* out) {
    return ReadAt(in, offset, size, total, out);
  };
  return FindElfSection(readAt, fileSize, name, error);
}

std::vector<BYTE> ElfSectionOfBytes(std::span<const BYTE> file, const char* name, DWORD* error) {
  auto readAt = [file](std::uint64_t offset, std::uint64_t size, std::uint64_t total, BYTE* out) {
    if (offset > total || size > total - offset) return false;
    if (size) std::memcpy(out, file.data() + offset, size);
    return true;
  };
  return FindElfSection(readAt, file.size(), name, error);
}

ResourceImageResult ParseResourceSection(std::vector<BYTE> bytes) {
  ResourceImageResult result;
  result.error = ERROR_BAD_FORMAT;
  if (bytes.size() < sizeof(ResourceSectionHeader)) return result;
  ResourceSectionHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, "QVRS", 4) != 0 || header.formatVersion != kResourceFormatVersion) return result;
  std::uint64_t total = header.totalSize;
  std::uint64_t dataStart = sizeof header + std::uint64_t{header.entryCount} * sizeof(ResourceEntry);
  if (total > bytes.size() || dataStart > total) return result;

  auto image = std::make_shared<ResourceImage>();
  image->entries.resize(header.entryCount);
  for (std::size_t i = 0; i < header.entryCount; ++i) {
    ResourceEntry& entry = image->entries[i];
    std::memcpy(&entry, bytes.data() + sizeof header + i * sizeof(ResourceEntry), sizeof entry);
    // Data is read as UTF-16 and 32-bit fields, so it must be aligned and inside the section.
    // The offset is checked on its own first: total - offset would wrap for an offset beyond
    // the section and let any size through.
    if (entry.offset < dataStart || entry.offset > total || entry.offset % 4 != 0 ||
        entry.size > total - entry.offset)
      return result;
  }
  bytes.resize(total);
  image->bytes = std::move(bytes);
  result.image = std::move(image);
  result.error = 0;
  return result;
}

std::optional<std::u16string_view> StringInBlock(std::span<const BYTE> block, UINT index, DWORD* error) {
  // Walk to the entry, never past the block's end.
  std::size_t offset = 0;
  for (UINT skip = index;; --skip) {
    if (block.size() - offset < 2) {
      *error = ERROR_RESOURCE_NAME_NOT_FOUND;
      return std::nullopt;
    }
    const std::size_t length = ReadLe<WORD>(block.data() + offset);
    if (length * 2 > block.size() - offset - 2) {
      *error = ERROR_BAD_FORMAT;
      return std::nullopt;
    }
    if (skip == 0) {
      *error = 0;
      // Entries start on even offsets of 4-aligned data, so the units are aligned.
      return std::u16string_view(reinterpret_cast<const WCHAR*>(block.data() + offset + 2), length);
    }
    offset += 2 + length * 2;
  }
}

std::span<const BYTE> VersionBlockOf(std::span<const BYTE> data) {
  VersionBlockHeader header;
  if (data.size() < sizeof header) return {};
  std::memcpy(&header, data.data(), sizeof header);
  if (std::memcmp(header.magic, "QVVI", 4) != 0 || header.size < sizeof header || header.size > data.size()) return {};
  return data.first(header.size);
}

ResourceImageResult ResourceImageOfFile(const fs::path& host) {
  std::error_code ec;
  auto status = fs::status(host, ec);
  if (ec || !fs::is_regular_file(status)) return {nullptr, ERROR_FILE_NOT_FOUND};
  FileKey key{host.string(), fs::file_size(host, ec),
              static_cast<std::int64_t>(fs::last_write_time(host, ec).time_since_epoch().count())};
  Cache& cache = TheCache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.images.find(key);
    if (it != cache.images.end()) return {it->second, 0};
  }
  DWORD error = 0;
  std::vector<BYTE> bytes = ReadElfSection(host, kResourceSectionName, &error);
  if (error) return {nullptr, error};
  ResourceImageResult parsed = ParseResourceSection(std::move(bytes));
  if (!parsed.image) return parsed;
  std::lock_guard lock(cache.mutex);
  auto [it, added] = cache.images.try_emplace(key, parsed.image);
  if (added)
    for (const ResourceEntry& entry : it->second->entries) cache.entries[&entry] = it->second.get();
  return {it->second, 0};
}

bool IsKnownResourceEntry(const void* entry) { return ImageOfEntry(entry) != nullptr; }

const ResourceImage* ImageOfEntry(const void* entry) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(entry);
  return it == cache.entries.end() ? nullptr : it->second;
}

}  // namespace qv::kernel
