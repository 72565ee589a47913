// The resource section of the modules this project builds: the bytes that tools/qvrc writes
// and the platform's resource and version functions read (kernel/resources.h,
// kernel/version_info.h).
//
// The section is named ".qvrsrc" in the module's ELF file. All numbers are little-endian, every
// offset counts from the start of the section, and every record starts on a 4-byte boundary:
//
//   ResourceSectionHeader     magic "QVRS", format 1, entry count, total size
//   ResourceEntry[count]      (type, name, language) -> offset and size of the data
//   data                      each entry's bytes, 4-aligned
//
// Types and names are numeric ids only (RT_STRING 6, RT_VERSION 16, ...). Entries are written
// sorted by type, name and language, which is also the order the enumerations answer in.
//
// A string table (RT_STRING) is stored as the platform keeps it: block n (name n) holds the
// strings n*16-16 .. n*16-1, each a 16-bit length followed by that many UTF-16 units, an empty
// string being a length of 0.
//
// The version resource (RT_VERSION, name 1) is a VersionBlockHeader followed by records, each a
// VersionRecordHeader, the key (UTF-16 units, no terminator, padded to 4 bytes) and the value
// (padded to 4 bytes). Keys are the paths that VerQueryValueW is asked for: "\" holds the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the pairs of language and code page,
// "\StringFileInfo\040904B0\FileDescription" a text (UTF-16 with its terminator).
#pragma once

#include <cstddef>

#include "platform/win/types.h"

namespace qv::kernel {

inline constexpr char kResourceSectionName[] = ".qvrsrc";
inline constexpr WORD kResourceFormatVersion = 1;

struct ResourceSectionHeader {
  char magic[4];  // "QVRS"
  WORD formatVersion;
  WORD reserved;
  DWORD entryCount;
  DWORD totalSize;  // header, entries and data
};
static_assert(offsetof(ResourceSectionHeader, magic) == 0);
static_assert(offsetof(ResourceSectionHeader, formatVersion) == 4);
static_assert(offsetof(ResourceSectionHeader, reserved) == 6);
static_assert(offsetof(ResourceSectionHeader, entryCount) == 8);
static_assert(offsetof(ResourceSectionHeader, totalSize) == 12);
static_assert(sizeof(ResourceSectionHeader) == 16);

struct ResourceEntry {
  WORD type;
  WORD name;
  WORD language;
  WORD reserved;
  DWORD offset;
  DWORD size;
};
static_assert(offsetof(ResourceEntry, type) == 0);
static_assert(offsetof(ResourceEntry, name) == 2);
static_assert(offsetof(ResourceEntry, language) == 4);
static_assert(offsetof(ResourceEntry, reserved) == 6);
static_assert(offsetof(ResourceEntry, offset) == 8);
static_assert(offsetof(ResourceEntry, size) == 12);
static_assert(sizeof(ResourceEntry) == 16);

struct VersionBlockHeader {
  char magic[4];  // "QVVI"
  DWORD size;     // header and records; readers never look past it
  DWORD recordCount;
  DWORD reserved;
};
static_assert(offsetof(VersionBlockHeader, magic) == 0);
static_assert(offsetof(VersionBlockHeader, size) == 4);
static_assert(offsetof(VersionBlockHeader, recordCount) == 8);
static_assert(offsetof(VersionBlockHeader, reserved) == 12);
static_assert(sizeof(VersionBlockHeader) == 16);

inline constexpr WORD kVersionValueBinary = 0;
inline constexpr WORD kVersionValueText = 1;

struct VersionRecordHeader {
  WORD keyUnits;
  WORD kind;  // kVersionValueBinary or kVersionValueText
  DWORD valueBytes;
};
static_assert(offsetof(VersionRecordHeader, keyUnits) == 0);
static_assert(offsetof(VersionRecordHeader, kind) == 2);
static_assert(offsetof(VersionRecordHeader, valueBytes) == 4);
static_assert(sizeof(VersionRecordHeader) == 8);

inline constexpr std::size_t PadTo4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace qv::kernel
