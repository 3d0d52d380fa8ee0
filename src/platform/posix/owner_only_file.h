#pragma once

#include <string>

namespace rz::platform::posix {

// Throws std::runtime_error, with a line that says what to do, unless path is a plain file (not a
// link) of the account this process runs as, which no other account may read or write: the
// release desk's settings (the database password) and the vendor's private key. what names the
// file for the line ("o arquivo de configuração", "a chave privada").
void RequireOwnerOnlyFile(const std::string& path, const std::string& what);

}  // namespace rz::platform::posix
