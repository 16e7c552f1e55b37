// The built library exports exactly the eleven names, with their fixed results.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "interface/HostInterface.h"

namespace {

const std::set<std::string> kExports = {"Version",      "Copyright",     "LibTyp",    "PluginName",
                                        "PluginPriority", "SetAppHandle", "SetMenuHandle", "MenuItemClick",
                                        "EventMsg",     "StopGraph",     "PidCallback"};

template <typename T>
T ReadAt(const std::vector<char>& file, size_t offset) {
  T value{};
  if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// The names of the defined global symbols of a 64-bit ELF file's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  const auto header = ReadAt<Elf64_Ehdr>(file, 0);
  std::set<std::string> names;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const auto section = ReadAt<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) continue;
    const auto strings = ReadAt<Elf64_Shdr>(file, header.e_shoff + section.sh_link * header.e_shentsize);
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
      const auto symbol = ReadAt<Elf64_Sym>(file, section.sh_offset + at);
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (strings.sh_offset + symbol.st_name < file.size())
        names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(ExportsTest, LibraryExportsExactlyTheElevenNames) {
  EXPECT_EQ(DefinedDynamicSymbols(AMBRELT_LIBRARY_PATH), kExports);
}

TEST(ExportsTest, QueryFunctionsGiveTheirFixedResults) {
  void* library = dlopen(AMBRELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Text = decltype(&::Version);  // every text export has this type
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "Version"))(), "1.0");
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "LibTyp"))(), "Plugin");
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "PluginName"))(), "Ambrelt");
  EXPECT_GT(std::strlen(reinterpret_cast<Text>(dlsym(library, "Copyright"))()), 0u);
  EXPECT_EQ(reinterpret_cast<decltype(&::PluginPriority)>(dlsym(library, "PluginPriority"))(), 65534);
  EXPECT_EQ(reinterpret_cast<decltype(&::EventMsg)>(dlsym(library, "EventMsg"))(12345, nullptr), 0);
  dlclose(library);
}

}  // namespace
