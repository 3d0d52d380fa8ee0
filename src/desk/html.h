#pragma once

#include <string>
#include <string_view>

namespace rz::desk {

// Text as it may stand in HTML or SVG, between elements and inside quoted attribute values:
// whatever the release tables hold (a machine's fingerprint is written by the tills) shows as
// text and never as markup.
std::string Html(std::string_view text);

// A value for a query of a link ("?cnpj=...&versao=..."): everything but letters, digits and
// "-._~" percent-encoded.
std::string UrlComponent(std::string_view text);

}  // namespace rz::desk
