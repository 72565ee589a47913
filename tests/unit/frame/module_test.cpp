// The module as a core driver meets it: its file (exports, version information), the class
// factory, the server lock and DllCanUnloadNow.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/kernel/version_info.h"

namespace qv::testing {
namespace {

using ::testing::UnorderedElementsAre;

// The names that the module's ELF dynamic symbol table defines with global (or weak) binding:
// what dlsym, and so GetProcAddress, can find.
std::vector<std::string> DynamicExports(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  auto fits = [&](std::size_t offset, std::size_t size) { return offset <= file.size() && size <= file.size() - offset; };
  std::vector<std::string> names;
  Elf64_Ehdr header;
  if (!fits(0, sizeof header)) return names;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](std::size_t index) {
    Elf64_Shdr s{};
    const std::size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index < header.e_shnum && fits(at, sizeof s)) std::memcpy(&s, file.data() + at, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM || !fits(symbols.sh_offset, symbols.sh_size)) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    if (!fits(strings.sh_offset, strings.sh_size)) continue;
    for (std::size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
        continue;
      if (symbol.st_name >= strings.sh_size) continue;
      const char* name = file.data() + strings.sh_offset + symbol.st_name;
      names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
    }
  }
  return names;
}

TEST(ModuleFile, ExportsExactlyTheTwoEntryPoints) {
  EXPECT_THAT(DynamicExports(QV_PLUGIN_MODULE), UnorderedElementsAre("DllGetClassObject", "DllCanUnloadNow"));
}

using ModuleTest = FrameTest;

TEST_F(ModuleTest, AnswersVersionInformationLikeADriverFile) {
  const std::u16string path(kPluginModulePath);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, (QV_VERSION_MAJOR << 16) | QV_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(QV_VERSION_PATCH << 16));
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\OriginalFilename", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"QVKRM5.DLL");
}

TEST_F(ModuleTest, FactoryAnswersItsInterfacesAndCountsReferences) {
  ASSERT_TRUE(module_.Loaded());
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module_.getClassObject(kPluginClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ASSERT_NE(factory, nullptr);
  void* unknown = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, factory);
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(factory->Release(), 2u);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IPrintOemPS, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // Creation: aggregation refused, unknown interface refused, null out pointer refused.
  FakeDriverPS outer;
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IPrintOemPS2, &made), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &made), E_NOINTERFACE);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemPS2, nullptr), E_POINTER);

  IPrintOemPS* plugin = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemPS, reinterpret_cast<void**>(&plugin)), S_OK);
  void* asPS2 = nullptr;
  EXPECT_EQ(plugin->QueryInterface(IID_IPrintOemPS2, &asPS2), S_OK);
  EXPECT_EQ(asPS2, plugin);
  EXPECT_EQ(plugin->QueryInterface(IID_IClassFactory, &asPS2), E_NOINTERFACE);
  EXPECT_EQ(asPS2, nullptr);
  EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(plugin->Release(), 1u);
  EXPECT_EQ(plugin->Release(), 0u);

  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ModuleTest, GetClassObjectRefusesOtherClassesInterfacesAndNullOut) {
  ASSERT_TRUE(module_.Loaded());
  core_.plugin->Release();  // the fixture's object, so that only these calls could leave one
  core_.plugin = nullptr;
  const CLSID otherClass = qv::com::MakeGuid("6D6ABF26-9F38-11D1-882A-00C04FB961ED");
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(module_.getClassObject(otherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, reinterpret_cast<void*>(1));  // untouched
  EXPECT_EQ(module_.getClassObject(kPluginClass, IID_IPrintOemPS2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module_.getClassObject(kPluginClass, IID_IClassFactory, nullptr), E_POINTER);
  // Nothing of those calls is left alive.
  EXPECT_EQ(module_.canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, LockServerAndLiveObjectsKeepTheModuleLoaded) {
  ASSERT_TRUE(module_.Loaded());
  // The fixture's core driver holds one plug-in object.
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
  core_.plugin->Release();
  core_.plugin = nullptr;
  EXPECT_EQ(module_.canUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(module_.getClassObject(kPluginClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE);  // a live factory
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE);  // locked twice
  ASSERT_EQ(module_.getClassObject(kPluginClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(module_.canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qv::testing
