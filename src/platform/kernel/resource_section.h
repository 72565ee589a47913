// Reading the resource section out of a module file (internal to the platform layer).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/kernel/resource_format.h"
#include "platform/win/types.h"

namespace qv::kernel {

// A checked resource section: every entry's data lies inside bytes.
struct ResourceImage {
  std::vector<BYTE> bytes;
  std::vector<ResourceEntry> entries;

  const BYTE* DataOf(const ResourceEntry& entry) const { return bytes.data() + entry.offset; }
};

struct ResourceImageResult {
  std::shared_ptr<const ResourceImage> image;
  DWORD error = 0;  // when there is no image
};

// The bytes of the named section of an ELF file, every offset and length checked against the
// file. ERROR_RESOURCE_DATA_NOT_FOUND when the file is no ELF file or has no such section.
std::vector<BYTE> ReadElfSection(const std::filesystem::path& host, const char* name, DWORD* error);
// The same for a whole file already in memory (the fuzz target reads through this).
QV_PLATFORM_API std::vector<BYTE> ElfSectionOfBytes(std::span<const BYTE> file, const char* name, DWORD* error);

// Checks a section's bytes; ERROR_BAD_FORMAT when anything lies outside them.
QV_PLATFORM_API ResourceImageResult ParseResourceSection(std::vector<BYTE> bytes);

// The string at index (0 to 15) of a string-table block: its units, or nullopt when the block
// ends before it (ERROR_RESOURCE_NAME_NOT_FOUND) or a length runs past the block's end
// (ERROR_BAD_FORMAT, in *error).
QV_PLATFORM_API std::optional<std::u16string_view> StringInBlock(std::span<const BYTE> block, UINT index, DWORD* error);

// The version block of an RT_VERSION resource's data: its "QVVI" header checked and the block
// cut to the size that header gives (never beyond the data). Empty when damaged.
QV_PLATFORM_API std::span<const BYTE> VersionBlockOf(std::span<const BYTE> data);

// The resource section of a file, read once per file version and then kept for the life of the
// process (so resource data handed out stays valid).
ResourceImageResult ResourceImageOfFile(const std::filesystem::path& host);

// Whether the entry is one of a kept image (an HRSRC the platform gave out).
bool IsKnownResourceEntry(const void* entry);
// The image that holds a known entry.
const ResourceImage* ImageOfEntry(const void* entry);

}  // namespace qv::kernel
