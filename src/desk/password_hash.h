#pragma once

#include <string>
#include <string_view>

namespace rz::desk {

// The page's passwords as the settings keep them: "pbkdf2-sha256$<iterations>$<salt>$<key>",
// salt and key in hex, the salt new for every password. The password itself is never stored.
std::string HashPassword(std::string_view password);

// Whether the password is the one the stored hash was made from. A stored text that is not such
// a hash matches nothing.
bool PasswordMatches(std::string_view password, std::string_view stored);

}  // namespace rz::desk
