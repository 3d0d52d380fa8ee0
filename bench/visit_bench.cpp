// How fast a visit starts the suite: the real launcher on an installed PDV machine with nothing
// to update, connected to the release database, welcome pause 0. For each run: the time from the
// launcher's start to the start of the last program, the time spent waiting for the release
// database (measured by a relay between the launcher and MariaDB: from the connection, or from
// each request, to the server's answer), and the time from the database's last answer to the
// last program's start. Run by tools/bench.sh, which starts the release database.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "system/windows_integration.h"

namespace {

using Clock = std::chrono::steady_clock;
using rz::platform::posix::UniqueFd;

double Millis(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A loopback relay in front of MariaDB that notes when the launcher waits for the server: from
// the connection (the server speaks first) or from each request of the launcher to the first
// bytes of the answer.
class TimingRelay {
 public:
  explicit TimingRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = UniqueFd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_.get(), 8);
    socklen_t length = sizeof address;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TimingRelay() {
    stop_ = true;
    thread_.join();
  }

  int Port() const { return port_; }

  // The waiting since Reset, and the moment of the server's last answer.
  double WaitedMillis() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waited_;
  }
  Clock::time_point LastAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAnswer_;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    waited_ = 0;
    lastAnswer_ = {};
  }

 private:
  struct Link {
    UniqueFd client;
    UniqueFd server;
    bool waiting = true;
    Clock::time_point since = Clock::now();
  };

  void Serve() {
    std::vector<Link> links;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (const Link& link : links) {
        fds.push_back({link.client.get(), POLLIN, 0});
        fds.push_back({link.server.get(), POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) Accept(links);
      for (size_t i = 0; i < links.size(); ++i) {
        Link& link = links[i];
        const bool fromClient = fds[1 + 2 * i].revents & (POLLIN | POLLHUP);
        const bool fromServer = fds[2 + 2 * i].revents & (POLLIN | POLLHUP);
        if ((fromClient && !Forward(link, link.client.get(), link.server.get(), false)) ||
            (fromServer && !Forward(link, link.server.get(), link.client.get(), true))) {
          links.erase(links.begin() + static_cast<long>(i));
          break;
        }
      }
    }
  }

  void Accept(std::vector<Link>& links) {
    Link link;
    link.client = UniqueFd(accept(listener_.get(), nullptr, nullptr));
    link.server = UniqueFd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (connect(link.server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      link.since = Clock::now();
      links.push_back(std::move(link));
    }
  }

  bool Forward(Link& link, int from, int to, bool answer) {
    char buffer[1 << 16];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    const auto now = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (answer) {
        if (link.waiting) waited_ += Millis(now - link.since);
        link.waiting = false;
        lastAnswer_ = now;
      } else if (!link.waiting) {
        link.waiting = true;
        link.since = now;
      }
    }
    return write(to, buffer, static_cast<size_t>(got)) == got;
  }

  int serverPort_;
  int port_ = 0;
  UniqueFd listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  double waited_ = 0;
  Clock::time_point lastAnswer_{};
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (Environment("RIZUVIVA_TEST_MARIADB_PORT").empty()) {
    std::fprintf(stderr, "no release database: source build/services/env.sh\n");
    return 1;
  }
  rz::test::ScratchDrive drive;
  drive.CreateInstallRoot();
  TimingRelay relay(std::atoi(Environment("RIZUVIVA_TEST_MARIADB_PORT").c_str()));

  // An installed PDV machine whose installed and prepared versions are the same.
  rz::test::WriteBytes(rz::kSettingsFilePath,
                       "[config]\r\ninstallType=2\r\nrelease=Estavel\r\nversaoGeral=2,5\r\n"
                       "versaoGeralUp=2,5\r\n");
  for (const char* program : {rz::kDownloaderProgram, rz::kManagementProgram}) {
    rz::test::InstallRecorder(rz::kInstallRoot + program);
    rz::test::Vouch(rz::kInstallRoot + program);
  }
  for (const char* tool : {"7z.exe", "7z.dll", "SincroBase.exe"}) {
    rz::test::WriteBytes(rz::kToolsFolder + tool, "tool");
  }
  rz::platform::CreateMachineRegistryKey(rz::kRunKey);
  rz::platform::CreateMachineRegistryKey(rz::kSystemPoliciesKey);
  const std::string launcher =
      rz::platform::posix::HostPath(rz::kInstallRoot) + "/" + rz::kLauncherFileName;
  const std::string copy = "cp '" RZ_LAUNCHER_BINARY "' '" + launcher + "'";
  if (std::system(copy.c_str()) != 0) return 1;

  const std::string command =
      "env RIZUVIVA_RELEASE_DB_SERVER=127.0.0.1:" + std::to_string(relay.Port()) +
      " RIZUVIVA_RELEASE_DB_NAME=" + Environment("RIZUVIVA_TEST_MARIADB_DATABASE") +
      " RIZUVIVA_RELEASE_DB_USER=" + Environment("RIZUVIVA_TEST_MARIADB_USER") +
      " RIZUVIVA_RELEASE_DB_PASSWORD=" + Environment("RIZUVIVA_TEST_MARIADB_PASSWORD") +
      // No release server: the tools' manifest fetch fails at once, as on a shop whose release
      // server is down while its database answers.
      " RIZUVIVA_RELEASE_BASE_URL=http://127.0.0.1:9/ RIZUVIVA_CNPJ_LOOKUP_URL=http://127.0.0.1:9"
      " RIZUVIVA_LOCAL_DB_PASSWORD=unused RIZUVIVA_WELCOME_PAUSE_MS=0"
      " RIZUVIVA_RELEASE_PUBLIC_KEY=" +
      rz::test::ReleasePublicKey() + " '" + launcher + "' >/dev/null 2>&1 &";

  const std::string last = rz::kInstallRoot + rz::kManagementProgram;
  std::vector<double> total, waited, afterAnswer;
  for (int run = 0; run < runs; ++run) {
    const size_t before = rz::test::RecordedStarts(last).size();
    relay.Reset();
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    while (rz::test::RecordedStarts(last).size() == before) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto started = Clock::now();
    total.push_back(Millis(started - start));
    waited.push_back(relay.WaitedMillis());
    afterAnswer.push_back(Millis(started - relay.LastAnswer()));
    while (rz::platform::RunningProcessCount(rz::kLauncherFileName) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::printf("%d connected visits, nothing to update, pause 0\n", runs);
  std::printf("  launcher start to last program start: median %.1f ms, p90 %.1f ms\n",
              Percentile(total, 0.5), Percentile(total, 0.9));
  std::printf("  waiting for the release database:     median %.1f ms (%.0f%% of the visit)\n",
              Percentile(waited, 0.5), 100 * Percentile(waited, 0.5) / Percentile(total, 0.5));
  std::printf(
      "  database's last answer to last start: median %.1f ms, p90 %.1f ms "
      "(goal: within 150 ms)\n",
      Percentile(afterAnswer, 0.5), Percentile(afterAnswer, 0.9));
  return 0;
}
