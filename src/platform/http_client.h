#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"

// The HTTP client: libcurl on posix, WinHTTP on Windows. Plain GET over HTTP/1.1 (HTTPS with the
// system's certificate checks), redirects never followed, no credentials ever sent.
namespace rz::platform {

// A request that got no complete answer: no connection, a broken or stalled transfer, a failed
// write of the body. what() is the network layer's (or the sink's) own message.
class HttpError : public OsError {
 public:
  using OsError::OsError;
};

// A body that would pass the limit the caller set: refused up front when the server announces
// a larger Content-Length, otherwise as soon as the received count passes the limit. The sink
// has then seen at most limit bytes.
class HttpBodyTooLarge : public HttpError {
 public:
  HttpBodyTooLarge(std::int64_t limit, std::int64_t announced)
      : HttpError(announced >= 0
                      ? "The server announced " + std::to_string(announced) +
                            " bytes, more than the limit of " + std::to_string(limit) + "."
                      : "The body passed the limit of " + std::to_string(limit) + " bytes."),
        limit_(limit),
        announced_(announced) {}
  std::int64_t Limit() const { return limit_; }
  // The Content-Length of the answer, or -1 when the server did not say.
  std::int64_t Announced() const { return announced_; }

 private:
  std::int64_t limit_;
  std::int64_t announced_;
};

// A 206 answer that is not the rest asked for (another start, a length that does not add up, no
// Content-Range at all): nothing of its body has reached the sink.
class HttpRangeRefused : public HttpError {
 public:
  using HttpError::HttpError;
};

struct HttpLimits {
  // Time to reach the server and be connected.
  std::chrono::milliseconds connect{15000};
  // A transfer that receives nothing for this long is broken.
  std::chrono::milliseconds stall{60000};
};

// The work events of every transfer: begin with the expected total (0 when the server does not
// say), progress with the count received so far, end once the transfer is over, failed or not.
struct HttpWorkEvents {
  std::function<void(std::int64_t expectedTotal)> begin;
  std::function<void(std::int64_t count)> work;
  std::function<void()> end;
};

struct HttpResponse {
  int status = 0;
  // As the server sent it: "HTTP/1.1 404 Not Found".
  std::string statusLine;
  // Where the body begins in the whole file: the start asked for when the server sent exactly the
  // rest from there (206), 0 when it sent the whole file or any other answer.
  std::int64_t bodyStart = 0;
  bool Success() const { return status >= 200 && status < 300; }
};

// Where the body of an answer to "Range: bytes=from-" begins, from its status, its Content-Range
// ("bytes 100-999/1000", total "*" allowed) and its Content-Length (-1 when absent): from for a
// 206 that is exactly that rest, 0 for any other status. A 206 that is not throws HttpRangeRefused.
std::int64_t ResumedBodyStart(int status, std::int64_t from, std::string_view contentRange,
                              std::int64_t contentLength);

class HttpClient {
 public:
  // Receives the body in pieces as it arrives; an exception thrown here ends the transfer and
  // leaves Get through as it is.
  using BodySink = std::function<void(std::string_view piece)>;
  // Told the final answer's status and bodyStart once its headers are in, before any byte of its
  // body reaches the sink; an exception thrown here ends the transfer as the sink's would.
  using AnswerStart = std::function<void(const HttpResponse& answer)>;

  virtual ~HttpClient() = default;

  void SetWorkEvents(HttpWorkEvents events) { events_ = std::move(events); }

  // No body is too large for the limit.
  static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

  // Any answer that arrived whole is returned, whatever its status (a 3xx is not followed);
  // a transfer that fails throws HttpError. A body of more than maxBody bytes ends the transfer
  // with HttpBodyTooLarge: a server that never stops sending must not fill a disk.
  HttpResponse Get(const std::string& url, const BodySink& sink, std::int64_t maxBody = kNoLimit) {
    return Receive(url, 0, sink, {}, maxBody);
  }

  // Get of the rest of a file of which from bytes are already here ("Range: bytes=from-"; from 0
  // asks for the whole file as Get does). A server that ignores the range answers 200 with the
  // whole file: started then sees bodyStart 0, and the body is the whole file again. The work
  // events count the whole file: begin gets bodyStart plus the length of the body, work
  // bodyStart plus what arrived. maxBody bounds this answer's body.
  HttpResponse GetFrom(const std::string& url, std::int64_t from, const BodySink& sink,
                       const AnswerStart& started, std::int64_t maxBody = kNoLimit) {
    return Receive(url, from, sink, started, maxBody);
  }

 protected:
  const HttpWorkEvents& events() const { return events_; }

 private:
  virtual HttpResponse Receive(const std::string& url, std::int64_t from, const BodySink& sink,
                               const AnswerStart& started, std::int64_t maxBody) = 0;

  HttpWorkEvents events_;
};

std::unique_ptr<HttpClient> CreateHttpClient(const HttpLimits& limits);

}  // namespace rz::platform
