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

// The built library is examined in two ways. First its file is read as ELF data and the names in
// its dynamic symbol table are gathered into a set, which reveals surplus exports that a lookup by
// name would miss. Then it is loaded as a host would load it, and the functions with fixed results
// are called through their looked-up addresses.
const std::set<std::string> kExports = {"Version",      "Copyright",     "LibTyp",    "PluginName",
                                        "PluginPriority", "SetAppHandle", "SetMenuHandle", "MenuItemClick",
                                        "EventMsg",     "StopGraph",     "PidCallback"};

// Copies the bytes, so the offset need not be aligned for T. A read that would pass the end gives
// a zeroed value: an empty file yields a header with no sections, hence an empty set and a failed
// comparison.
template <typename T>
T ReadAt(const std::vector<char>& file, size_t offset) {
  T value{};
  if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// The names of the defined global symbols in the dynamic symbol table of an
// ELF file of one class (Elf32_* or Elf64_* types).
template <typename Header, typename Section, typename Symbol>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& file) {
  const auto header = ReadAt<Header>(file, 0);
  std::set<std::string> names;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    // The step between headers comes from the file, not from the size of the structure.
    const auto section = ReadAt<Section>(file, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    const auto strings = ReadAt<Section>(file, header.e_shoff + section.sh_link * header.e_shentsize);
    for (size_t at = 0; at + sizeof(Symbol) <= section.sh_size; at += sizeof(Symbol)) {
      const auto symbol = ReadAt<Symbol>(file, section.sh_offset + at);
      // The binding is the high nibble of st_info in both classes.
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are imports, and local ones cannot be found from outside. Weak
      // definitions count, because a dynamic lookup finds them too.
      if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (strings.sh_offset + symbol.st_name < file.size())
        names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  // The class byte decides the structure layout, so a 32-bit build can be checked by a 64-bit
  // test. The size is tested first, as a missing file leaves the vector empty.
  if (file.size() > EI_CLASS && file[EI_CLASS] == ELFCLASS32)
    return DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
  return DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
}

TEST(ExportsTest, LibraryExportsExactlyTheElevenNames) {
  EXPECT_EQ(DefinedDynamicSymbols(AMBRELT_LIBRARY_PATH), kExports);
}

TEST(ExportsTest, QueryFunctionsGiveTheirFixedResults) {
  // RTLD_NOW resolves all functions at once, so an unresolved one fails here and not in a later
  // call.
  void* library = dlopen(AMBRELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Text = decltype(&::Version);  // every text export has this type
  // The cast takes its type from the header, calling convention included. The texts are compared
  // while the library is still loaded.
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "Version"))(), "1.0");
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "LibTyp"))(), "Plugin");
  EXPECT_STREQ(reinterpret_cast<Text>(dlsym(library, "PluginName"))(), "Ambrelt");
  EXPECT_GT(std::strlen(reinterpret_cast<Text>(dlsym(library, "Copyright"))()), 0u);
  EXPECT_EQ(reinterpret_cast<decltype(&::PluginPriority)>(dlsym(library, "PluginPriority"))(), 65534);
  // The code 12345 is none of the handled events, so it falls to the default branch and changes
  // nothing.
  EXPECT_EQ(reinterpret_cast<decltype(&::EventMsg)>(dlsym(library, "EventMsg"))(12345, nullptr), 0);
  dlclose(library);
}

}  // namespace
