/*
 * Checks ReleaseUrl, which joins base, prefix and path without escaping anything, and EncodeUrl,
 * which turns such text into a URL fit to request.
 */
#include "update/url_encoding.h"

#include <gtest/gtest.h>

namespace rz {
namespace {

// In the path a backslash becomes a slash and + becomes %2B; after the ? a backslash becomes %5C
// and + stays. A # cuts off the rest, so a/b#c/d ends as a/b.
TEST(EncodeUrl, EscapesThePathAndTheQuery) {
  const struct {
    const char* url;
    const char* encoded;
  } cases[] = {
      {"http://h//Ruvelina/PDV\\SQL RUVELINA.fsql", "http://h//Ruvelina/PDV/SQL%20RUVELINA.fsql"},
      {"http://h//Estavel/Relatório.txt", "http://h//Estavel/Relat%C3%B3rio.txt"},
      {"http://h//a/100%+b", "http://h//a/100%25%2Bb"},
      {"http://h//a/b#c/d", "http://h//a/b"},
      {"http://h//a/*<>\"{}|^[]`", "http://h//a/%2A%3C%3E%22%7B%7D%7C%5E%5B%5D%60"},
      {"http://h//a\\b?x=1+2 c\\d#frag", "http://h//a/b?x=1+2%20c%5Cd"},
      {"http://h:8080//ListaArquivosInstallPDV.txt", "http://h:8080//ListaArquivosInstallPDV.txt"},
      {"http://h//a/\x7F~!$&'()-_.,;=@:", "http://h//a/\x7F~!$&'()-_.,;=@:"},
      {"http://h", "http://h"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUrl(c.url), c.encoded) << c.url;
}

TEST(ReleaseUrl, BaseSlashPrefixAndPath) {
  EXPECT_EQ(ReleaseUrl("http://r/", "Estavel/", "PDV\\x.exe"), "http://r//Estavel/PDV\\x.exe");
  EXPECT_EQ(ReleaseUrl("http://r/", "", "ListaArquivosInstallPDV.txt"),
            "http://r//ListaArquivosInstallPDV.txt");
}

}  // namespace
}  // namespace rz
