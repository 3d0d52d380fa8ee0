#include "desk_test_tree.h"

#include <fstream>
#include <sstream>

namespace rz::test {

namespace fs = std::filesystem;

void WriteTree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [relative, bytes] : files) {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << input.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> TreeContent(const fs::path& root) {
  std::map<std::string, std::string> content;
  if (!fs::exists(root)) return content;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      content[fs::relative(entry.path(), root).string()] = ReadHostFile(entry.path());
    }
  }
  return content;
}

}  // namespace rz::test
