// The release gate against a three-node MariaDB Galera cluster (tools/galera.sh), every node
// writable: the tills of a storm are spread round-robin over the nodes, as a load balancer in
// front of the cluster spreads them. Its nodes lock rows only for themselves, so the quota holds
// only through the registration's transaction and its certification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "release/release_gate.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "test_paths.h"
#include "test_services.h"

namespace rz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMachines = 200;
constexpr int kQuota = 20;
constexpr const char* kQuotaFull =
    "Quantidade de atualizações por dia atingida, aguardando minha vez.";
// The tills' read timeout when a node is lost: short, to keep the test short.
constexpr std::chrono::seconds kShortReadTimeout{3};

struct StormResult {
  int admitted = 0;
  int waiting = 0;
  std::vector<std::string> failures;
  // When each check ended.
  std::vector<Clock::time_point> ends;
};

class GaleraGateTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_GALERA_PORTS");
    std::istringstream ports(test::Service("RIZUVIVA_TEST_GALERA_PORTS"));
    for (std::string port; ports >> port;) ports_.push_back(port);
    ASSERT_EQ(ports_.size(), 3u);
    drive_.emplace();
    drive_->CreateInstallRoot();
    Sql(0, "delete from versoes where programa = 0");
    Sql(0, "delete from versoes_clientes where prog_id = 0");
  }

  // withoutPlaces: the account of a launcher that does not know places (granted as before 005).
  DeploymentSettings Node(size_t node,
                          std::chrono::milliseconds readTimeout = std::chrono::seconds(60),
                          bool withoutPlaces = false) const {
    DeploymentSettings deployment = test::ServicesDeployment();
    deployment.releaseDbServer = test::Service("RIZUVIVA_TEST_GALERA_HOST") + ":" + ports_[node];
    deployment.releaseDbName = test::Service("RIZUVIVA_TEST_GALERA_DATABASE");
    deployment.releaseDbUser = test::Service(withoutPlaces ? "RIZUVIVA_TEST_GALERA_TILL_002_USER"
                                                           : "RIZUVIVA_TEST_GALERA_USER");
    deployment.releaseDbPassword = Secret(test::Service("RIZUVIVA_TEST_GALERA_PASSWORD"));
    deployment.releaseDbReadTimeout = deployment.releaseDbWriteTimeout = readTimeout;
    return deployment;
  }

  void Sql(size_t node, const std::string& sql, const test::ReleaseValues& values = {}) const {
    test::ReleaseSqlOn(ReleaseSettingsFrom(Node(node)), sql, values);
  }

  // The first column of the first row on a node, once the node has applied everything that the
  // cluster committed before the statement.
  std::int32_t SyncedCount(size_t node, const std::string& sql,
                           const test::ReleaseValues& values) const {
    ReleaseConnection connection(ReleaseSettingsFrom(Node(node)));
    ReleaseQuery query(connection);
    query.SetSql("set session wsrep_sync_wait = 1");
    query.ExecSql();
    query.SetSql(sql);
    for (const auto& [name, value] : values) query.SetParam(name, value);
    query.Open();
    return query.FieldAsInteger("n");
  }

  // A version with the storm's quota, seen by every node before the storm; places: its
  // registrations take places.
  void Publish(double version, int quota = kQuota, bool places = false) const {
    Sql(0,
        "insert into versoes (programa, versao, cancelado, data_release, quantidade_dia, "
        "cota_por_vagas) values (0, :v, false, NULL, :q, :p)",
        {{"v", version}, {"q", quota}, {"p", std::int32_t{places}}});
    for (size_t node = 0; node < ports_.size(); ++node) {
      ASSERT_EQ(SyncedCount(node, "select count(*) as n from versoes where versao = :v",
                            {{"v", version}}),
                1);
    }
  }

  int Registered(size_t node, double version) const {
    return SyncedCount(node,
                       "select count(*) as n from versoes_clientes where prog_id = 0 and "
                       "versao = :v and DATE(data) = DATE(NOW())",
                       {{"v", version}});
  }
  // How many registrations took the version's turn.
  int Turns(size_t node, double version) const {
    return SyncedCount(node, "select registros as n from versoes where versao = :v",
                       {{"v", version}});
  }

  // How many places of the version's day are taken, on a node.
  int Places(size_t node, double version) const {
    return SyncedCount(node,
                       "select count(*) as n from versoes_vagas where programa = 0 and versao = "
                       ":v and dia = CURDATE()",
                       {{"v", version}});
  }

  // kMachines gate checks at once, each machine on its own session to the node of its turn in
  // the round; `during` runs while they do. withoutPlaces: one machine in so many is a launcher
  // that does not know places (0: none).
  StormResult Storm(double version, std::chrono::milliseconds readTimeout,
                    const std::function<void(const std::atomic<int>&)>& during,
                    int withoutPlaces = 0) {
    std::vector<std::unique_ptr<Launcher>> machines;
    for (int i = 0; i < kMachines; ++i) {
      machines.push_back(std::make_unique<Launcher>(
          drive_->Folder() + "Rizuviva_launcher.exe", std::vector<std::string>{},
          Node(static_cast<size_t>(i) % ports_.size(), readTimeout,
               withoutPlaces != 0 && i % withoutPlaces == 0),
          platform::RegionalFormats{",", "/", ":"}));
      machines.back()->state.releaseChannel = "Estavel";
      machines.back()->state.versaoGeralUp = version;
      machines.back()->webConn.Connect();
    }
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    std::atomic<int> admitted{0};
    StormResult result;
    result.ends.resize(machines.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < machines.size(); ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock<std::mutex> wait(lock);
          go.wait(wait, [&] { return started; });
        }
        Launcher& machine = *machines[i];
        const bool passed = VerificarLiberacao(machine);
        const std::string status = machine.state.statusText.Copy();
        const std::lock_guard<std::mutex> guard(lock);
        result.ends[i] = Clock::now();
        if (passed) {
          ++result.admitted;
          ++admitted;
        } else if (status == kQuotaFull) {
          ++result.waiting;
        } else {
          result.failures.push_back(status);
        }
      });
    }
    {
      const std::lock_guard<std::mutex> guard(lock);
      started = true;
    }
    go.notify_all();
    if (during) during(admitted);
    for (std::thread& thread : threads) thread.join();
    return result;
  }

  static void Galera(const std::string& command) {
    const std::string line = std::string("bash '") + RZ_GALERA_TOOL + "' " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  std::vector<std::string> ports_;
  std::optional<test::ScratchDrive> drive_;
};

TEST_F(GaleraGateTest, AStormSpreadOverTheNodesAdmitsExactlyTheQuotaInEveryRun) {
  for (const double version : {3.1, 3.2, 3.3}) {
    Publish(version);
    const StormResult storm = Storm(version, std::chrono::seconds(60), nullptr);
    EXPECT_EQ(storm.admitted, kQuota) << version;
    EXPECT_EQ(storm.waiting, kMachines - kQuota) << version;
    EXPECT_TRUE(storm.failures.empty()) << version << ": " << storm.failures.front();
    for (size_t node = 0; node < ports_.size(); ++node) {
      EXPECT_EQ(Registered(node, version), kQuota) << version << " on node " << node + 1;
    }
    EXPECT_EQ(Turns(0, version), kQuota) << version;
  }
}

// With places: 200 against 20 a few times, 200 against 200, and storms in which half the tills
// are launchers that do not know places, whose registrations the trigger puts in places.
TEST_F(GaleraGateTest, StormsOnPlacesAdmitExactlyTheQuota) {
  const struct {
    double version;
    int quota;
    int withoutPlaces;
  } storms[] = {{5.1, 20, 0},  {5.2, 20, 0}, {5.3, 20, 0},
                {5.4, 200, 0}, {5.5, 20, 2}, {5.6, 200, 2}};
  for (const auto& c : storms) {
    Publish(c.version, c.quota, true);
    const StormResult storm = Storm(c.version, std::chrono::seconds(60), nullptr, c.withoutPlaces);
    EXPECT_EQ(storm.admitted, c.quota) << c.version;
    // A launcher that does not know places and finds them all taken by the trigger, where it
    // counted room, gives up its check with the database's words instead of waiting.
    for (const std::string& failure : storm.failures) {
      EXPECT_TRUE(c.withoutPlaces != 0 && failure.find("cota do dia completa") != std::string::npos)
          << c.version << ": " << failure;
    }
    EXPECT_EQ(storm.waiting + static_cast<int>(storm.failures.size()), kMachines - c.quota)
        << c.version;
    for (size_t node = 0; node < ports_.size(); ++node) {
      EXPECT_EQ(Registered(node, c.version), c.quota) << c.version << " on node " << node + 1;
      EXPECT_EQ(Places(node, c.version), c.quota) << c.version << " on node " << node + 1;
    }
  }
}

// A node ends in the middle of a storm, as a crash ends it. The tills on it fail their checks;
// those on the others wait for the cluster to drop it, at most until their read timeout. Nothing
// that committed is lost, and the quota never overruns.
TEST_F(GaleraGateTest, ANodeLostInTheMiddleOfAStormNeitherOverrunsNorHangsATill) {
  constexpr double kVersion = 4.1;
  Publish(kVersion);
  Clock::time_point killed;
  const StormResult storm =
      Storm(kVersion, kShortReadTimeout, [&](const std::atomic<int>& admitted) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (admitted < kQuota / 4 && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        killed = Clock::now();
        Galera("kill 3");
      });
  for (const Clock::time_point end : storm.ends) {
    EXPECT_LT(end - killed, kShortReadTimeout + std::chrono::seconds(2));
  }
  const int registered = Registered(0, kVersion);
  EXPECT_LE(registered, kQuota);
  EXPECT_LE(storm.admitted, registered);
  EXPECT_EQ(Turns(0, kVersion), registered);
  EXPECT_EQ(Registered(1, kVersion), registered);
  std::printf("node lost mid-storm: %d admitted, %d registered, %d waiting, %zu failed\n",
              storm.admitted, registered, storm.waiting, storm.failures.size());

  // Back in the cluster, the node holds the same registrations.
  Galera("restart 3");
  EXPECT_EQ(Registered(2, kVersion), registered);
}

}  // namespace
}  // namespace rz
