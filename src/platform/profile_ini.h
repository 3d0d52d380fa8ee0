#pragma once

#include <string>

// Windows profile (INI) files: on Windows the private-profile functions themselves; on posix our
// own code that behaves alike. Section and key names match without regard to case; a value is
// read up to 2047 characters, without the blanks around it and without one pair of enclosing
// quotes; the first write creates the file in the ANSI code page (its folder must exist).
namespace rz::platform {

// The value, or fallback when the file, the section or the key is absent.
std::string ReadProfileText(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& fallback);

// Throws OsError when the file cannot be written.
void WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace rz::platform
