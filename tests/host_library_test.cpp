// Loading the plug-in library: a bare file name is the file in the current
// directory, never a library of that name found on the library path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/os/HostSystem.h"
#include "support/TempDir.h"

namespace ambrelt::host {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs in directory until the end of the scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(HostLibraryTest, BareNameIsTheFileInTheCurrentDirectory) {
  struct Case {
    std::string name;
    std::string file;      // a bare name, put in the current directory
    std::string contents;
    bool loads;
  };
  const std::vector<Case> cases = {
      // The system's C library has this name too: loading it would succeed.
      {"a file named like a system library is not a library", "libc.so.6", "not a library", false},
      {"the plug-in copied here loads from here", "Ambrelt.so", ReadFile(AMBRELT_LIBRARY_PATH), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir directory;
    directory.Write(c.file, c.contents);
    WorkingDirectory here(directory.Path());
    std::string error;
    LibraryHandle* library = OpenLibrary(c.file, error);
    EXPECT_EQ(library != nullptr, c.loads) << error;
    if (library) {
      EXPECT_NE(FindExport(library, "PluginName"), nullptr);
      CloseLibrary(library);
    } else {
      EXPECT_NE(error.find("./" + c.file), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace ambrelt::host
