// Gate checks per second that one MariaDB answers on loopback, and the 99th-percentile time of
// one check: machines on threads of their own, each with its own connection, every check going
// through the quota step (count and registration under the named lock). Run by tools/bench.sh,
// which starts the release database.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "data/services_launcher.h"
#include "release/release_gate.h"
#include "support/scratch_drive.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds;
  std::vector<double> checkMillis;
  int admitted;
};

Run Checks(const rz::test::ScratchDrive& drive, int machines, int checksEach) {
  std::vector<std::unique_ptr<rz::Launcher>> launchers;
  for (int i = 0; i < machines; ++i) {
    launchers.push_back(rz::test::ServicesLauncher(drive));
    launchers.back()->state.versaoGeralUp = 2.5;
    launchers.back()->webConn.Connect();
  }
  std::vector<std::vector<double>> times(static_cast<size_t>(machines));
  std::vector<int> admitted(static_cast<size_t>(machines), 0);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int m = 0; m < machines; ++m) {
    threads.emplace_back([&, m] {
      for (int i = 0; i < checksEach; ++i) {
        const auto begin = Clock::now();
        admitted[static_cast<size_t>(m)] +=
            rz::VerificarLiberacao(*launchers[static_cast<size_t>(m)]);
        times[static_cast<size_t>(m)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Run run{std::chrono::duration<double>(Clock::now() - start).count(), {}, 0};
  for (size_t m = 0; m < times.size(); ++m) {
    run.checkMillis.insert(run.checkMillis.end(), times[m].begin(), times[m].end());
    run.admitted += admitted[m];
  }
  std::sort(run.checkMillis.begin(), run.checkMillis.end());
  return run;
}

}  // namespace

int main() {
  rz::test::ScratchDrive drive;
  drive.CreateInstallRoot();
  rz::test::ReleaseSql("delete from versoes where programa = 0");
  rz::test::ReleaseSql("delete from versoes_clientes where prog_id = 0");
  rz::test::ReleaseSql(
      "insert into versoes (programa, versao, cancelado, quantidade_dia) values (0, 2.5, false, "
      "1000000)");
  for (const int machines : {1, 8, 32}) {
    const int checksEach = 1600 / machines;
    const Run run = Checks(drive, machines, checksEach);
    const size_t total = run.checkMillis.size();
    std::printf(
        "%2d machines at once: %5zu checks in %.2f s = %6.0f checks/s; one check: median "
        "%.1f ms, 99th percentile %.1f ms (%d admitted)\n",
        machines, total, run.seconds, total / run.seconds, run.checkMillis[total / 2],
        run.checkMillis[total * 99 / 100], run.admitted);
  }
  rz::test::ReleaseSql("delete from versoes_clientes where prog_id = 0");
  return 0;
}
