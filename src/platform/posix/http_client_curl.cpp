#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/http_client.h"

namespace rz::platform {
namespace {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer has seen so far; the callbacks fill it in.
struct Transfer {
  CURL* easy = nullptr;
  const HttpClient::BodySink* sink = nullptr;
  const HttpClient::AnswerStart* started = nullptr;
  const HttpWorkEvents* events = nullptr;
  std::int64_t from = 0;
  std::string contentRange;
  std::int64_t maxBody = HttpClient::kNoLimit;
  HttpResponse response;
  bool begun = false;
  std::int64_t count = 0;
  std::exception_ptr sinkError;

  // Throws HttpBodyTooLarge for an announced length above the limit, and HttpRangeRefused for
  // a rest that is not the one asked for, before any byte of the body is taken.
  void Begin() {
    if (begun) return;
    begun = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (from > 0)
      response.bodyStart = ResumedBodyStart(response.status, from, contentRange, length);
    if (length > maxBody) throw HttpBodyTooLarge(maxBody, length);
    if (events->begin) events->begin(length > 0 ? response.bodyStart + length : 0);
    if (*started) (*started)(response);
  }
};

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// libcurl calls these through C: nothing may leave them as an exception. What goes wrong is
// kept, the transfer is ended, and Get throws it once libcurl has returned.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    const std::string line = TrimLineEnd(std::string(data, size * count));
    constexpr std::string_view kContentRange = "content-range:";
    if (line.rfind("HTTP/", 0) == 0) {
      transfer.contentRange.clear();
      transfer.response.statusLine = line;
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      transfer.response.status = static_cast<int>(status);
    } else if (line.size() >= kContentRange.size() &&
               std::equal(kContentRange.begin(), kContentRange.end(), line.begin(),
                          [](char wanted, char got) {
                            return wanted == std::tolower(static_cast<unsigned char>(got));
                          })) {
      const size_t value = line.find_first_not_of(' ', kContentRange.size());
      transfer.contentRange = value == std::string::npos ? "" : line.substr(value);
    } else if (line.empty() && transfer.response.status >= 200) {
      transfer.Begin();  // the headers of the final answer are complete
    }
    return size * count;
  } catch (...) {
    transfer.sinkError = std::current_exception();
    return 0;
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    transfer.Begin();
    // Ended here rather than by CURLOPT_MAXFILESIZE, which lets a body without a length run on
    // in libcurl before 8.4.
    if (static_cast<std::int64_t>(size * count) > transfer.maxBody - transfer.count) {
      throw HttpBodyTooLarge(transfer.maxBody, -1);
    }
    (*transfer.sink)(std::string_view(data, size * count));
    transfer.count += static_cast<std::int64_t>(size * count);
    if (transfer.events->work) transfer.events->work(transfer.response.bodyStart + transfer.count);
    return size * count;
  } catch (...) {
    transfer.sinkError = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpLimits& limits) : limits_(limits) { InitialiseCurlOnce(); }

  HttpResponse Receive(const std::string& url, std::int64_t from, const BodySink& sink,
                       const AnswerStart& started, std::int64_t maxBody) override {
    CurlEasy easy(curl_easy_init());
    if (!easy) throw HttpError("The HTTP client could not be started.");
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.sink = &sink;
    transfer.started = &started;
    transfer.from = from;
    const std::string range = std::to_string(from) + "-";
    transfer.maxBody = maxBody;
    transfer.events = &events();
    char error[CURL_ERROR_SIZE] = {};

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);  // the doubled slash goes out as written
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Rizuviva-Launcher/1.0");
    // CURLOPT_RANGE rather than CURLOPT_RESUME_FROM, which fails a whole answer outright: a
    // server that ignores ranges sends the whole file, which is as good.
    if (from > 0) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Larger pieces mean fewer writes to disk for a large file.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    // A transfer that gets less than one byte a second for the stall time is broken.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((limits_.stall.count() + 999) / 1000));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(handle);
    if (transfer.begun && events().end) events().end();  // outside libcurl: may throw
    if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
    if (result != CURLE_OK) {
      throw HttpError(error[0] != '\0' ? std::string(error) : curl_easy_strerror(result));
    }
    return transfer.response;
  }

 private:
  HttpLimits limits_;
};

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient(const HttpLimits& limits) {
  return std::make_unique<CurlHttpClient>(limits);
}

}  // namespace rz::platform
