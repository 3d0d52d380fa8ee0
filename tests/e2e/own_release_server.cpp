#include "own_release_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace rz::test {

namespace fs = std::filesystem;

OwnReleaseServer::OwnReleaseServer(const fs::path& folder, const fs::path& work) {
  const fs::path portFile = work / "servidor.porta";
  fs::remove(portFile);
  const std::string log = (work / "servidor.log").string();
  std::vector<std::string> arguments = {"python3",     RZ_TEST_HTTP_SERVER, "--port",
                                        "0",           "--files",           folder.string(),
                                        "--port-file", portFile.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int error = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("the release server of the test did not start");
  for (int wait = 0; wait < 1000; ++wait) {
    int port = 0;
    if (std::ifstream(portFile) >> port) {
      url_ = "http://127.0.0.1:" + std::to_string(port);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  throw std::runtime_error("the release server of the test did not come up; see " + log);
}

OwnReleaseServer::~OwnReleaseServer() { Stop(); }

void OwnReleaseServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

}  // namespace rz::test
