#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace rz::test {

// A release server of one test's own: the tests' HTTP server (tests/http/http_test_server.py)
// serving a folder on a port the system picks, so that its requests are that test's alone and
// runs side by side never meet. Started when made (a std::runtime_error when it does not come
// up within ten seconds), stopped when it goes; its log lies in the work folder.
class OwnReleaseServer {
 public:
  OwnReleaseServer(const std::filesystem::path& folder, const std::filesystem::path& work);
  ~OwnReleaseServer();
  OwnReleaseServer(const OwnReleaseServer&) = delete;
  OwnReleaseServer& operator=(const OwnReleaseServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing "/".
  const std::string& Url() const { return url_; }

 private:
  void Stop();

  pid_t pid_ = 0;
  std::string url_;
};

}  // namespace rz::test
