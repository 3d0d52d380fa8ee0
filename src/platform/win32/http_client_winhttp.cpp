#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <charconv>
#include <memory>
#include <vector>

#include "platform/http_client.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::Wide;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own errors (12xxx) have their texts in winhttp.dll, not in the system's table.
[[noreturn]] void ThrowWinHttpError(const char* what) {
  // Read before anything else, since the calls below may overwrite the thread's last error.
  const DWORD error = GetLastError();
  std::string message;
  if (error >= 12000 && error < 12200) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), error, 0,
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The length is passed on because it excludes the terminator. The buffer was allocated by
    // FormatMessageW and has to go back through LocalFree.
    if (length > 0 && buffer != nullptr) message = Narrow(std::wstring_view(buffer, length));
    if (buffer != nullptr) LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
  }
  // Covers codes outside the range as well as a WinHTTP code whose text could not be found.
  if (message.empty()) message = win32::SystemMessage(error);
  throw HttpError(message + " (" + what + ", " + std::to_string(error) + ")");
}

// The host carries no brackets or port, and the path begins with "/", as the request needs it.
struct UrlParts {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

// The URL arrives encoded; it is split without decoding anything, so that the path reaches the
// server exactly as written (doubled slashes and escapes included).
UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) throw HttpError("Invalid URL: " + url);
  const std::string scheme = url.substr(0, schemeEnd);
  if (scheme == "https") {
    parts.secure = true;
  } else if (scheme != "http") {
    throw HttpError("Unsupported URL scheme: " + scheme);
  }
  const size_t hostStart = schemeEnd + 3;
  const size_t pathStart = url.find_first_of("/?", hostStart);
  // Without a path, pathStart is npos and the count is huge; substr then stops at the end of the
  // URL.
  std::string authority = url.substr(hostStart, pathStart - hostStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  if (!path.empty() && path[0] == '?') path.insert(path.begin(), '/');
  parts.port = parts.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // A colon counts as the port separator only after the closing bracket: in "[::1]" the last colon
  // belongs to the address, in "[::1]:8443" it does not.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string portText = authority.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be a number from 1 to 65535. "80x" stops before the end, an empty port
    // does not parse, and 0 and 65536 are out of range.
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535) {
      throw HttpError("Invalid port in URL: " + url);
    }
    parts.port = static_cast<INTERNET_PORT>(port);
    authority.resize(colon);
  }
  if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']') {
    authority = authority.substr(1, authority.size() - 2);
  }
  if (authority.empty()) throw HttpError("Invalid URL: " + url);
  parts.host = Wide(authority);
  parts.pathAndQuery = Wide(path);
  return parts;
}

// Asks twice: the first call is expected to fail and report the size needed in bytes, the second
// fills the buffer. A header that is absent gives an empty text, which callers take as "not sent".
std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // After success the size no longer counts the terminator, so the text ends at its last
  // character.
  return std::wstring(buffer.data(), size / sizeof(wchar_t));
}

void SetDwordOption(HINTERNET handle, DWORD option, DWORD value, const char* what) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value)) ThrowWinHttpError(what);
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const HttpLimits& limits) : limits_(limits) {
    session_.reset(WinHttpOpen(L"Rizuviva-Launcher/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) ThrowWinHttpError("WinHttpOpen");
    // The connect limit serves both name resolution and connecting, the stall limit both sending
    // and receiving. They bound the single steps, not the whole transfer, so a slow download that
    // keeps moving is not cut off.
    const int connect = static_cast<int>(limits_.connect.count());
    const int stall = static_cast<int>(limits_.stall.count());
    if (!WinHttpSetTimeouts(session_.get(), connect, connect, stall, stall)) {
      ThrowWinHttpError("WinHttpSetTimeouts");
    }
  }

  HttpResponse Receive(const std::string& url, std::int64_t from, const BodySink& sink,
                       const AnswerStart& started, std::int64_t maxBody) override {
    const UrlParts parts = SplitUrl(url);
    const InternetHandle connection(
        WinHttpConnect(session_.get(), parts.host.c_str(), parts.port, 0));
    if (!connection) ThrowWinHttpError("WinHttpConnect");
    const DWORD flags = (parts.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                        WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    const InternetHandle request(
        WinHttpOpenRequest(connection.get(), L"GET", parts.pathAndQuery.c_str(), L"HTTP/1.1",
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) ThrowWinHttpError("WinHttpOpenRequest");
    SetDwordOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                   WINHTTP_OPTION_REDIRECT_POLICY_NEVER, "redirect policy");
    // No logon of the Windows user is ever offered to a server.
    SetDwordOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY,
                   WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH, "logon policy");

    const std::wstring range =
        from > 0 ? L"Range: bytes=" + std::to_wstring(from) + L"-" : std::wstring();
    if (!WinHttpSendRequest(request.get(),
                            range.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : range.c_str(),
                            static_cast<DWORD>(range.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      ThrowWinHttpError("WinHttpSendRequest");
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr))
      ThrowWinHttpError("WinHttpReceiveResponse");

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      ThrowWinHttpError("status code");
    }
    response.status = static_cast<int>(status);
    const std::wstring raw = QueryText(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF);
    response.statusLine = Narrow(raw.substr(0, raw.find(L"\r\n")));

    long long expected = -1;
    const std::string length = Narrow(QueryText(request.get(), WINHTTP_QUERY_CONTENT_LENGTH));
    if (!length.empty()) {
      const auto [end, error] =
          std::from_chars(length.data(), length.data() + length.size(), expected);
      if (error != std::errc() || end != length.data() + length.size() || expected < 0) {
        throw HttpError("The server sent an invalid Content-Length: " + length);
      }
    }

    if (from > 0) {
      response.bodyStart =
          ResumedBodyStart(response.status, from,
                           Narrow(QueryText(request.get(), WINHTTP_QUERY_CONTENT_RANGE)), expected);
    }

    if (expected > maxBody) throw HttpBodyTooLarge(maxBody, expected);
    const HttpWorkEvents& work = events();
    if (work.begin) work.begin(expected > 0 ? response.bodyStart + expected : 0);
    // The end event follows a failed transfer too; a destructor must not throw while the
    // transfer's own error is on its way out.
    struct EndEvent {
      const HttpWorkEvents& work;
      ~EndEvent() {
        try {
          if (work.end) work.end();
        } catch (...) {
        }
      }
    } endEvent{work};
    // Closing the request on the way out drops the connection: nothing more is received.
    if (started) started(response);

    std::vector<char> buffer(1 << 16);
    long long count = 0;
    for (;;) {
      DWORD read = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                           &read)) {
        ThrowWinHttpError("WinHttpReadData");
      }
      if (read == 0) break;
      if (static_cast<long long>(read) > maxBody - count) throw HttpBodyTooLarge(maxBody, -1);
      sink(std::string_view(buffer.data(), read));
      count += read;
      if (work.work) work.work(response.bodyStart + count);
    }
    if (expected >= 0 && count != expected) {
      throw HttpError("The connection closed after " + std::to_string(count) + " of " +
                      std::to_string(expected) + " bytes.");
    }
    return response;
  }

 private:
  HttpLimits limits_;
  InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient(const HttpLimits& limits) {
  return std::make_unique<WinHttpClient>(limits);
}

}  // namespace rz::platform
