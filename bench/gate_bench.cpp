// Gate checks per second and the 99th-percentile time of one check, with 1, 8, 32 and 200
// machines at once, and with 32 on a day that already holds 50,000 registrations, on one
// MariaDB server and on a three-node Galera cluster, each with versions whose registrations are
// counted (the count under the version's turn) and versions whose registrations take places,
// side by side. Each machine is a thread with its own session (on the cluster, the nodes in
// turn), and every check goes through the quota step. Then storms of 200 checks at once against
// a quota of 20 and of 200 on each. Run by tools/bench.sh, which starts both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/services_launcher.h"
#include "data/test_services.h"
#include "release/release_gate.h"
#include "support/scratch_drive.h"

namespace {

using Clock = std::chrono::steady_clock;

// One release database: its nodes (one for a single server) and its account.
struct Layout {
  const char* label;
  // Entries are "host:port", and there must be at least one, because Node takes the machine number
  // modulo the size of this list.
  std::vector<std::string> servers;
  std::string database;
  std::string user;
  std::string password;

  // Spreads machines over the nodes in turn: with three servers, machines 0, 1, 2 and 3 get
  // servers 0, 1, 2 and 0. The settings start from the test services' deployment and only the
  // release database's four values are replaced.
  rz::DeploymentSettings Node(size_t machine) const {
    rz::DeploymentSettings deployment = rz::test::ServicesDeployment();
    deployment.releaseDbServer = servers[machine % servers.size()];
    deployment.releaseDbName = database;
    deployment.releaseDbUser = user;
    deployment.releaseDbPassword = rz::Secret(password);
    return deployment;
  }

  void Sql(const std::string& sql, const rz::test::ReleaseValues& values = {}) const {
    rz::test::ReleaseSqlOn(rz::ReleaseSettingsFrom(Node(0)), sql, values);
  }

  // Once every node has applied what the cluster committed before it.
  int Count(const std::string& sql, const rz::test::ReleaseValues& values) const {
    rz::ReleaseConnection connection(rz::ReleaseSettingsFrom(Node(0)));
    rz::ReleaseQuery query(connection);
    // The setting belongs to the session, so it has to run on the same connection as the count
    // that follows. With it, a Galera node answers a read only after applying what the cluster had
    // already committed; without it, registrations made through other nodes could be missing from
    // the count.
    if (servers.size() > 1) {
      query.SetSql("set session wsrep_sync_wait = 1");
      query.ExecSql();
    }
    query.SetSql(sql);
    for (const auto& [name, value] : values) query.SetParam(name, value);
    query.Open();
    return query.FieldAsInteger("n");
  }

  // A version of its own for each run, so that no run counts another's registrations; with
  // `taken` registrations of the day already, each in its place where the version has places.
  void Publish(double version, int quota, bool places, int taken = 0) const {
    Sql("insert into versoes (programa, versao, cancelado, quantidade_dia, cota_por_vagas) values "
        "(0, :v, false, :q, :p)",
        {{"v", version}, {"q", quota}, {"p", std::int32_t{places}}});
    if (taken > 0) {
      Sql(std::string("insert into versoes_clientes (pc_id, prog_id, versao, data, vaga) select "
                      "'OUTRA', 0, :v, NOW(), ") +
              (places ? "seq" : "NULL") + " from seq_0_to_" + std::to_string(taken - 1),
          {{"v", version}});
    }
    for (size_t node = 0; node < servers.size(); ++node) {
      rz::ReleaseConnection connection(rz::ReleaseSettingsFrom(Node(node)));
      rz::ReleaseQuery query(connection);
      if (servers.size() > 1) {
        query.SetSql("set session wsrep_sync_wait = 1");
        query.ExecSql();
      }
      query.SetSql("select count(*) as n from versoes where versao = :v");
      query.SetParam("v", version);
      query.Open();
    }
  }

  int Registered(double version) const {
    return Count(
        "select count(*) as n from versoes_clientes where prog_id = 0 and versao = :v "
        "and pc_id <> 'OUTRA'",
        {{"v", version}});
  }
};

struct Run {
  double seconds = 0;
  std::vector<double> checkMillis;
  int admitted = 0;
  int registered = 0;

  // Divides by the wall time of the whole run, not by the sum of the check times, so checks that
  // overlap raise the rate.
  double PerSecond() const { return checkMillis.size() / seconds; }
  // Needs checkMillis sorted and not empty. With 1600 checks it reads index 1584; with the storm's
  // 200, index 198, the second slowest.
  double P99() const { return checkMillis[checkMillis.size() * 99 / 100]; }
};

// Builds and connects every launcher before the clock starts, so the figures leave out
// construction and the first connection. Then one thread per machine makes its checks back to back
// on its own launcher.
Run Checks(const rz::test::ScratchDrive& drive, const Layout& layout, double version, int machines,
           int checksEach) {
  std::vector<std::unique_ptr<rz::Launcher>> launchers;
  for (int i = 0; i < machines; ++i) {
    launchers.push_back(std::make_unique<rz::Launcher>(
        drive.Folder() + "Rizuviva_launcher.exe", std::vector<std::string>{},
        layout.Node(static_cast<size_t>(i)), rz::platform::RegionalFormats{",", "/", ":"}));
    launchers.back()->state.releaseChannel = "Estavel";
    // The same number that Publish inserted and Registered counts; it ties these checks to this
    // run's rows.
    launchers.back()->state.versaoGeralUp = version;
    launchers.back()->webConn.Connect();
  }
  // Each thread writes only to its own slot, and the outer vectors keep their size while threads
  // run, so no lock is needed.
  std::vector<std::vector<double>> times(static_cast<size_t>(machines));
  std::vector<int> admitted(static_cast<size_t>(machines), 0);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int m = 0; m < machines; ++m) {
    // m is captured by value because the loop changes it while earlier threads are already
    // running.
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
  // Joining comes before the clock is read and the slots are merged: the run lasts until its
  // slowest machine is done, and no thread is still writing.
  for (std::thread& thread : threads) thread.join();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (size_t m = 0; m < times.size(); ++m) {
    run.checkMillis.insert(run.checkMillis.end(), times[m].begin(), times[m].end());
    run.admitted += admitted[m];
  }
  std::sort(run.checkMillis.begin(), run.checkMillis.end());
  run.registered = layout.Registered(version);
  return run;
}

// Splits the ports at white space: "3306 3307" gives "host:3306" and "host:3307".
std::vector<std::string> Servers(const std::string& host, const std::string& ports) {
  std::vector<std::string> servers;
  std::istringstream list(ports);
  for (std::string port; list >> port;) servers.push_back(host + ":" + port);
  return servers;
}

}  // namespace

// One column of the table: a release database and the form of its version's registrations.
struct Column {
  const Layout* layout;
  bool places;
};

std::string Label(const Column& column) {
  return std::string(column.layout->label) + (column.places ? ", places" : ", counted");
}

int main() {
  using rz::test::Service;
  rz::test::ScratchDrive drive;
  drive.CreateInstallRoot();
  std::vector<Layout> layouts{
      {"one server",
       Servers(Service("RIZUVIVA_TEST_MARIADB_HOST"), Service("RIZUVIVA_TEST_MARIADB_PORT")),
       Service("RIZUVIVA_TEST_MARIADB_DATABASE"), Service("RIZUVIVA_TEST_MARIADB_USER"),
       Service("RIZUVIVA_TEST_MARIADB_PASSWORD")},
  };
  if (rz::test::ServiceValue("RIZUVIVA_TEST_GALERA_PORTS")) {
    layouts.push_back(
        {"3-node Galera",
         Servers(Service("RIZUVIVA_TEST_GALERA_HOST"), Service("RIZUVIVA_TEST_GALERA_PORTS")),
         Service("RIZUVIVA_TEST_GALERA_DATABASE"), Service("RIZUVIVA_TEST_GALERA_USER"),
         Service("RIZUVIVA_TEST_GALERA_PASSWORD")});
  }
  std::vector<Column> columns;
  for (const Layout& layout : layouts) {
    layout.Sql("delete from versoes where programa = 0");
    layout.Sql("delete from versoes_clientes where prog_id = 0");
    layout.Sql("delete from versoes_vagas where programa = 0");
    for (const bool places : {false, true}) columns.push_back({&layout, places});
  }

  std::printf("%-16s", "machines");
  for (const Column& column : columns) std::printf(" | %-32s", Label(column).c_str());
  std::printf("\n%-16s", "");
  for (size_t i = 0; i < columns.size(); ++i) {
    std::printf(" | %9s %9s %12s", "checks/s", "p99 ms", "registered");
  }
  std::printf("\n");
  double version = 5.0;
  const struct {
    int machines;
    int taken;  // registrations of the day before the run
  } rows[] = {{1, 0}, {8, 0}, {32, 0}, {200, 0}, {32, 50000}};
  for (const auto& row : rows) {
    const int checksEach = std::max(4, 1600 / row.machines);
    char name[40];
    std::snprintf(name, sizeof name, row.taken ? "%d, 50,000 day" : "%d", row.machines);
    std::printf("%-16s", name);
    for (const Column& column : columns) {
      version += 0.01;
      column.layout->Publish(version, 1000000, column.places, row.taken);
      const Run run = Checks(drive, *column.layout, version, row.machines, checksEach);
      char registered[40];
      std::snprintf(registered, sizeof registered, "%d of %d", run.registered, run.admitted);
      std::printf(" | %9.0f %9.1f %12s", run.PerSecond(), run.P99(), registered);
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  for (const int quota : {20, 200}) {
    std::printf("storm vs %-7d", quota);
    for (const Column& column : columns) {
      version += 0.01;
      column.layout->Publish(version, quota, column.places);
      const Run run = Checks(drive, *column.layout, version, 200, 1);
      char admitted[64];
      std::snprintf(admitted, sizeof admitted, "%d admitted, %d registered, p99 %.0f ms",
                    run.admitted, run.registered, run.P99());
      std::printf(" | %-32s", admitted);
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  for (const Layout& layout : layouts) {
    layout.Sql("delete from versoes where programa = 0");
    layout.Sql("delete from versoes_clientes where prog_id = 0");
    layout.Sql("delete from versoes_vagas where programa = 0");
  }
  return 0;
}
