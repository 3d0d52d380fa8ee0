// The HTTP client against a real server on loopback: libcurl here, WinHTTP under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/http_client.h"
#include "test_server.h"

namespace rz::platform {
namespace {

using test::Fetch;
using test::kServerUrl;

// Each test builds its own client from these limits and requests paths from the test server, where
// the path selects the behaviour: a status, a cut transfer, a body of a given size. A complete
// answer is an ordinary response even with a 4xx status. A broken transfer surfaces as HttpError,
// a body over the caller's limit as HttpBodyTooLarge, and an exception thrown by the sink keeps
// its own type.
const HttpLimits kTestLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(1500)};

TEST(HttpClientContract, AnswersWithTheirStatusLines) {
  const struct {
    const char* path;
    int status;
    const char* statusLine;
    // In the first row the body repeats the path, which also shows that the double slash reached
    // the server uncollapsed.
    const char* body;
  } cases[] = {
      {"//Estavel/PDV/rizuviva.exe", 200, "HTTP/1.1 200 OK", "//Estavel/PDV/rizuviva.exe"},
      {"/status/204", 204, "HTTP/1.1 204 No Content", ""},
      {"/status/404", 404, "HTTP/1.1 404 Not Found", "refused"},
      {"/status/401", 401, "HTTP/1.1 401 Unauthorized", "refused"},  // no credentials offered
      {"/status/302", 302, "HTTP/1.1 302 Found", "refused"},         // not followed
      {"/reason", 404, "HTTP/1.1 404 Nao Encontrado", "no"},         // the server's own words
      {"/trickle", 200, "HTTP/1.1 200 OK", "tttttttt"},              // slow but moving is no stall
  };
  const auto client = CreateHttpClient(kTestLimits);
  for (const auto& c : cases) {
    HttpResponse response;
    const std::string body = Fetch(*client, kServerUrl + c.path, &response);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.statusLine, c.statusLine) << c.path;
    EXPECT_EQ(body, c.body) << c.path;
  }
  // Tied to the last row of the table: a row added after it must change this path too.
  EXPECT_EQ(test::RequestedPaths().back(), "/trickle");
}

TEST(HttpClientContract, BrokenTransfersFail) {
  const auto client = CreateHttpClient(kTestLimits);
  for (const std::string& url : {kServerUrl + "/cut", kServerUrl + "/stall",
                                 std::string("http://127.0.0.1:1/nothing-listens-here")}) {
    try {
      Fetch(*client, url);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining URLs are still
      // tried on the same client.
      ADD_FAILURE() << url << " must fail";
    } catch (const HttpError& error) {
      EXPECT_STRNE(error.what(), "") << url;
    }
  }
}

TEST(HttpClientContract, HttpsChecksTheServersCertificate) {
  const auto client = CreateHttpClient(kTestLimits);
  // The tests' TLS port (ten above the plain one) shows a self-signed certificate.
  const std::string plain = test::kServerUrl;
  // The last colon is the one before the port: a URL ending in ":8080" gives 8080 + 10 = 8090.
  // Without a port, rfind would stop at the scheme's colon and stoi would throw.
  const int port = std::stoi(plain.substr(plain.rfind(':') + 1)) + 10;
  try {
    Fetch(*client, "https://127.0.0.1:" + std::to_string(port) + "/x.txt");
    ADD_FAILURE() << "a certificate nobody vouches for must be refused";
  } catch (const HttpError& error) {
    EXPECT_STRNE(error.what(), "");
  }
}

TEST(HttpClientContract, WorkEventsFollowTheTransfer) {
  const auto client = CreateHttpClient(kTestLimits);
  std::vector<std::string> seen;
  // Starts below zero so that a first report of 0 still counts as a rise.
  std::int64_t lastCount = -1;
  bool countsRise = true;
  client->SetWorkEvents(
      {[&](std::int64_t total) { seen.push_back("begin " + std::to_string(total)); },
       [&](std::int64_t count) {
         // The comparison is strict, so a repeated count clears the flag, and once cleared it
         // stays false.
         countsRise = countsRise && count > lastCount;
         lastCount = count;
       },
       [&] { seen.push_back("end"); }});
  const std::string body = Fetch(*client, kServerUrl + "/big/300000");
  EXPECT_EQ(body.size(), 300000u);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin 300000", "end"}));
  EXPECT_TRUE(countsRise);
  EXPECT_EQ(lastCount, 300000);
}

// A body past the caller's limit ends the transfer, whether the server announces its length or
// sends without end (close-delimited or chunked); the sink never sees more than the limit.
TEST(HttpClientContract, ABodyPastTheLimitEndsTheTransfer) {
  const struct {
    const char* path;
    std::int64_t limit;
    bool refused;
    // -1 stands for no announced length; the accepted row's 0 is never compared.
    std::int64_t announced;  // what the refusal says the server announced
  } cases[] = {
      {"/big/1000", 1000, false, 0},
      {"/big/1001", 1000, true, 1001},
      {"/endless", 1 << 20, true, -1},
      {"/endless-chunked", 1 << 20, true, -1},
  };
  const auto client = CreateHttpClient(kTestLimits);
  for (const auto& c : cases) {
    std::int64_t received = 0;
    try {
      client->Get(
          kServerUrl + c.path,
          [&received](std::string_view piece) {
            received += static_cast<std::int64_t>(piece.size());
          },
          c.limit);
      EXPECT_FALSE(c.refused) << c.path;
      // Holds because the accepted row's body is exactly as long as its limit, 1000 of 1000 bytes;
      // a shorter accepted body would need its own expected size.
      EXPECT_EQ(received, c.limit) << c.path;
    } catch (const HttpBodyTooLarge& error) {
      EXPECT_TRUE(c.refused) << c.path;
      EXPECT_EQ(error.Limit(), c.limit) << c.path;
      EXPECT_EQ(error.Announced(), c.announced) << c.path;
      // An upper bound, since how much reaches the sink before the refusal is left open.
      EXPECT_LE(received, c.limit) << c.path;
    }
  }
}

TEST(HttpClientContract, AFailingSinkEndsTheTransferWithItsOwnError) {
  const auto client = CreateHttpClient(kTestLimits);
  EXPECT_THROW(client->Get(kServerUrl + "/big/300000",
                           [](std::string_view) { throw std::length_error("disco cheio"); }),
               std::length_error);
}

}  // namespace
}  // namespace rz::platform
