#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace rz::test {

// Writes files under a folder: relative host paths ("Estavel/PDV/a.exe") to their bytes.
void WriteTree(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

std::string ReadHostFile(const std::filesystem::path& path);

// Every file under a folder with its bytes, by relative host path: what a test compares to say
// that a folder is as it was.
std::map<std::string, std::string> TreeContent(const std::filesystem::path& root);

}  // namespace rz::test
