#pragma once

#include <string>
#include <vector>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/release_signing.h"
#include "test_paths.h"
#include "update/url_encoding.h"

namespace rz::test {

// The tests' release server (tests/http/http_test_server.py), started by ctest.
inline const std::string kServerUrl = RZ_TEST_HTTP_URL;

// Fetches a whole answer into memory.
inline std::string Fetch(platform::HttpClient& client, const std::string& url,
                         platform::HttpResponse* response = nullptr) {
  std::string body;
  const platform::HttpResponse got =
      client.Get(url, [&body](std::string_view piece) { body.append(piece); });
  if (response != nullptr) *response = got;
  return body;
}

// Where a file must lie for the server to serve it at kServerUrl + "/" + relative (a Windows
// path, "/" between the folders of relative).
inline std::string ServedPath(const std::string& relative) {
  // Drive Z is the host's root, under Wine and in the posix layer alike.
  std::string path = "Z:" + std::string(RZ_TEST_HTTP_FILES) + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The raw paths the server has been asked for since the last reset.
inline std::vector<std::string> RequestedPaths() {
  const auto client = platform::CreateHttpClient({});
  const std::string log = Fetch(*client, kServerUrl + "/__log");
  std::vector<std::string> paths;
  size_t start = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    paths.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

inline void ForgetRequests() {
  const auto client = platform::CreateHttpClient({});
  Fetch(*client, kServerUrl + "/__reset");
}

// Vouches for what the server answers for a release file (relativePath in releaseFolder) in the
// kept manifest of that folder, signed with the tests' key, as a release that published those
// bytes would. The request is forgotten again.
inline void VouchServed(const std::string& relativePath, const std::string& releaseFolder) {
  const auto client = platform::CreateHttpClient({});
  const std::string body =
      Fetch(*client, EncodeUrl(ReleaseUrl(kServerUrl + "/", releaseFolder + "/", relativePath)));
  const std::string scratch = KeptManifestFolder(releaseFolder) + "servido.tmp";
  platform::MakeDirectories(KeptManifestFolder(releaseFolder));
  platform::WriteFileBytes(scratch, body);
  VouchIn(scratch, KeptManifestFolder(releaseFolder), releaseFolder, relativePath);
  platform::RemoveFile(scratch);
  ForgetRequests();
}

}  // namespace rz::test
