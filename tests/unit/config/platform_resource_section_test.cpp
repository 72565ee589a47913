// The resource section parser against damaged modules, and the seeds of its fuzz target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_modules.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resource_section.h"
#include "platform/kernel/resources.h"
#include "platform/kernel/version_info.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "resource_compiler.h"
#include "support/temp_machine.h"

extern "C" int FuzzResourceSection(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using qv::kernel::ResourceEntry;
using qv::kernel::ResourceSectionHeader;

std::vector<BYTE> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put32(std::vector<BYTE>& bytes, std::size_t at, DWORD value) { std::memcpy(bytes.data() + at, &value, 4); }

// Where the resource section starts in a module file.
std::size_t SectionOffsetInFile(const std::vector<BYTE>& file) {
  DWORD error = 0;
  std::vector<BYTE> section = qv::kernel::ElfSectionOfBytes(file, qv::kernel::kResourceSectionName, &error);
  EXPECT_EQ(error, 0u);
  auto at = std::search(file.begin(), file.end(), section.begin(), section.end());
  EXPECT_NE(at, file.end());
  return static_cast<std::size_t>(at - file.begin());
}

class DamagedModuleTest : public qv::testing::MachineTest {};

// A module whose entries' data offsets lie far beyond the section: every reader refuses it as
// damaged instead of reading outside the section.
TEST_F(DamagedModuleTest, DataOffsetsBeyondTheSectionAreRefused) {
  std::vector<BYTE> file = ReadBytes(QV_RESOURCE_MODULE);
  const std::size_t section = SectionOffsetInFile(file);
  ResourceSectionHeader header;
  std::memcpy(&header, file.data() + section, sizeof header);
  ASSERT_GT(header.entryCount, 1u);
  for (DWORD i = 0; i < header.entryCount; ++i)
    Put32(file, section + sizeof header + i * sizeof(ResourceEntry) + offsetof(ResourceEntry, offset), 0xFFFFFF00u);
  const std::u16string path = std::u16string(qv::testing::kDriverDir) + u"PATCHED.DLL";
  machine_->WriteFile(path, file);

  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(11), 1033), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
  WCHAR buffer[64] = {u'#'};
  EXPECT_EQ(LoadStringW(module, 174, buffer, 64), 0);
  EXPECT_EQ(buffer[0], u'\0');
  FreeLibrary(module);
}

// Seeds named ok_* hold a section that parses with entries (alone or inside an ELF file); bad_*
// are refused. Each also runs through the fuzz target.
TEST(ResourceSectionSeeds, EverySeedGivesItsOutcomeAndRunsThroughTheTarget) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(QV_RESOURCE_SEED_DIR)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::vector<BYTE> seed = ReadBytes(entry.path());
    std::vector<BYTE> section = seed;
    if (seed.size() >= 4 && std::memcmp(seed.data(), "\x7f" "ELF", 4) == 0) {
      DWORD error = 0;
      section = qv::kernel::ElfSectionOfBytes(seed, qv::kernel::kResourceSectionName, &error);
    }
    auto parsed = qv::kernel::ParseResourceSection(section);
    if (name.starts_with("ok_")) {
      ASSERT_NE(parsed.image, nullptr);
      EXPECT_FALSE(parsed.image->entries.empty());
    } else {
      ASSERT_TRUE(name.starts_with("bad_"));
      EXPECT_EQ(parsed.image, nullptr);
    }
    FuzzResourceSection(seed.data(), seed.size());
    ++seeds;
  }
  EXPECT_GE(seeds, 4);
}

std::vector<BYTE> SampleSection() {
  auto bytes = qv::qvrc::CompileResources(R"({
    "version": {"fileVersion": "1.2.3.4", "translations": [[1033, 1200]],
                "strings": {"040904B0": {"FileDescription": "Seed"}}},
    "stringTables": {"1033": {"1": "one", "2": "two"}}})");
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The smallest ELF file holding the section: header, section names, the section, and the
// section headers (null, .shstrtab, .qvrsrc).
std::vector<BYTE> MinimalElf(const std::vector<BYTE>& section) {
  const std::string names("\0.shstrtab\0.qvrsrc\0", 19);
  const std::size_t namesAt = 64, sectionAt = 88, tableAt = (sectionAt + section.size() + 7) & ~std::size_t{7};
  std::vector<BYTE> file(tableAt + 3 * 64, 0);
  std::memcpy(file.data(), "\x7f" "ELF\x02\x01\x01", 7);
  auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(file.data() + at, &v, 8); };
  auto put16 = [&](std::size_t at, WORD v) { std::memcpy(file.data() + at, &v, 2); };
  put64(0x28, tableAt);
  put16(0x3A, 64);
  put16(0x3C, 3);
  put16(0x3E, 1);
  std::memcpy(file.data() + namesAt, names.data(), names.size());
  std::memcpy(file.data() + sectionAt, section.data(), section.size());
  auto header = [&](std::size_t index, DWORD name, DWORD type, std::uint64_t offset, std::uint64_t size) {
    const std::size_t at = tableAt + index * 64;
    Put32(file, at, name);
    Put32(file, at + 4, type);
    put64(at + 0x18, offset);
    put64(at + 0x20, size);
  };
  header(1, 1, 3, namesAt, names.size());
  header(2, 11, 1, sectionAt, section.size());
  return file;
}

// Writes the seeds. Run with --gtest_also_run_disabled_tests when the layout changes.
TEST(ResourceSectionSeeds, DISABLED_WriteSeeds) {
  const std::vector<BYTE> good = SampleSection();
  std::vector<BYTE> beyond = good;
  Put32(beyond, sizeof(ResourceSectionHeader) + offsetof(ResourceEntry, offset), 0xFFFFFF00u);
  std::vector<BYTE> elfCut = MinimalElf(good);
  std::memset(elfCut.data() + 0x28, 0x7F, 4);  // section headers far beyond the file
  auto write = [](const char* name, const std::vector<BYTE>& bytes) {
    std::ofstream(fs::path(QV_RESOURCE_SEED_DIR) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("ok_section.bin", good);
  write("ok_elf.bin", MinimalElf(good));
  write("bad_offset_beyond_section.bin", beyond);
  write("bad_elf_section_table_beyond_file.bin", elfCut);
}

}  // namespace
