#include "desk/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/number_format.h"
#include "desk/automatic_halt.h"
#include "desk/database_problem.h"
#include "desk/desk_settings.h"
#include "desk/fleet_figures.h"
#include "desk/fleet_pages.h"
#include "desk/programs.h"
#include "desk/release_store.h"
#include "desk/steering_actions.h"
#include "desk/web_pages.h"
#include "desk/web_sessions.h"
#include "platform/local_time.h"
#include "platform/posix/connection_watchdog.h"
#include "platform/posix/loopback_address.h"
#include "platform/posix/password_crypto.h"
#include "platform/posix/stop_signals.h"

namespace rz::desk {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

constexpr const char* kCookie = "rz_sessao";
constexpr const char* kHtml = "text/html; charset=utf-8";
// Threads answer the page's connections; a connection lasts at most kConnectionLimit, the time a
// slow page needs with room to spare, so that clients that hold connections open without ending
// their requests keep no thread for long, and there are more threads than such clients plausibly
// hold at once.
constexpr size_t kPageThreads = 64;
constexpr std::chrono::seconds kConnectionLimit{20};
constexpr int kAuditRows = 500;
constexpr int kMachineReports = 200;

bool IsLoopback(const std::string& address) {
  return platform::posix::ResolvesToLoopbackOnly(address);
}

// The Host values the page answers: its address and its name, with or without the port, and the
// loopback's own names where it listens there. Any other is a browser sent by someone else's
// name to this machine (DNS rebinding), and gets nothing.
std::set<std::string> PageHosts(const DeskSettings& settings) {
  std::vector<std::string> names = {settings.serveAddress};
  if (!settings.serveName.empty()) names.push_back(settings.serveName);
  if (IsLoopback(settings.serveAddress)) {
    names.insert(names.end(), {"localhost", "127.0.0.1", "[::1]"});
  }
  std::set<std::string> hosts;
  for (const std::string& name : names) {
    const std::string lower = LowerAscii(name);
    hosts.insert(lower);
    hosts.insert(lower + ":" + std::to_string(settings.servePort));
  }
  return hosts;
}

// Walks the header from one ';' to the next. With "a=1; rz_sessao=XYZ" the first pair does not
// match, the second loses its leading blank and gives "XYZ". The "=" is part of the comparison, so
// a cookie named "rz_sessao2" is not taken for this one. The first match wins, and a missing
// cookie gives the same empty text as an empty one.
std::string CookieValue(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(start, end - start);
    // For a pair of blanks alone, find_first_not_of gives npos and erase empties the pair, which
    // then matches no name.
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

// A form without the field sends empty text here, which is refused before the comparison.
bool FormTokenMatches(const std::string& sent, const std::string& expected) {
  return !sent.empty() && platform::posix::ConstantTimeEqual(sent, expected);
}

// The page's users as the settings file says now, so that a password changed or a user removed
// counts without a restart; the users of the start when there is no file to read again. A file
// that cannot be read logs nobody in.
SessionBook::Users UsersOf(const DeskSettings& settings) {
  if (settings.file.empty()) return [users = settings.users] { return users; };
  return [file = settings.file]() -> std::map<std::string, std::string> {
    try {
      return LoadDeskSettings(file).users;
    } catch (const std::exception& error) {
      std::cerr << "erro: " << error.what() << "; nenhum usuário entra" << std::endl;
      return {};
    }
  };
}

// Whether a user may steer, as the settings file says now (a role taken away counts at once); the
// roles of the start when there is no file to read again. A file that cannot be read lets nobody
// steer.
std::function<bool(const std::string&)> OperatorsOf(const DeskSettings& settings) {
  if (settings.file.empty()) {
    return
        [settings](const std::string& user) { return RoleOf(settings, user) == Role::kOperator; };
  }
  return [file = settings.file](const std::string& user) {
    try {
      return RoleOf(LoadDeskSettings(file), user) == Role::kOperator;
    } catch (const std::exception&) {
      return false;
    }
  };
}

// A number of the page's query among its choices, else the default.
int Choice(const httplib::Request& request, const char* name, int fallback, bool (*allowed)(int)) {
  const auto value = ParseInteger(request.get_param_value(name));
  return value && allowed(*value) ? *value : fallback;
}

// The local time of the machine, for the page's log lines.
std::string NowText() {
  const platform::LocalTime now = platform::LocalTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text;
}

// A user name as the log shows it: one line, whatever was typed.
std::string Printable(const std::string& text) {
  std::string shown;
  size_t cut = std::min<size_t>(text.size(), 64);
  // Not inside a character: the audit's column takes whole UTF-8 characters only.
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  for (const char c : text.substr(0, cut)) {
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return shown;
}

// With 303 the browser fetches the target by GET even after a POST, so reloading the page it lands
// on does not send the form again.
void Redirect(httplib::Response& response, const std::string& to) {
  response.status = 303;
  response.set_header("Location", to);
}

// The page's state shared by the server's threads: the sessions, and the release tables behind
// one lock (one connection, used by one thread at a time).
class Desk {
 public:
  explicit Desk(const DeskSettings& settings)
      : sessions_(UsersOf(settings)),
        isOperator_(OperatorsOf(settings)),
        serverFolder_(settings.releaseServerFolder),
        store_(settings.database),
        tls_(!settings.serveCertificate.empty()),
        hosts_(PageHosts(settings)) {}

  void Route(httplib::Server& server) {
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          if (hosts_.count(LowerAscii(request.get_header_value("Host"))) != 0) {
            return httplib::Server::HandlerResponse::Unhandled;
          }
          response.status = 421;
          response.set_content("Nome de servidor desconhecido para esta página.\n",
                               "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        });
    server.Get("/estilo.css", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(StyleSheet(), "text/css; charset=utf-8");
    });
    server.Get("/entrar", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(LoginPage(""), kHtml);
    });
    server.Post("/entrar",
                [this](const httplib::Request& q, httplib::Response& r) { LogIn(q, r); });
    server.Post("/sair", [this](const httplib::Request& q, httplib::Response& r) { LogOut(q, r); });
    server.Get("/", [this](const httplib::Request& q, httplib::Response& r) { Index(q, r); });
    server.Get(R"(/programa/(-?\d{1,9}))",
               [this](const httplib::Request& q, httplib::Response& r) { Program(q, r); });
    server.Get("/confirmar",
               [this](const httplib::Request& q, httplib::Response& r) { Confirm(q, r); });
    server.Post("/acao", [this](const httplib::Request& q, httplib::Response& r) { Act(q, r); });
    server.Get(R"(/maquina/([0-9A-F]{32}))",
               [this](const httplib::Request& q, httplib::Response& r) { Machine(q, r); });
    server.Get("/auditoria",
               [this](const httplib::Request& q, httplib::Response& r) { Audit(q, r); });
  }

  // The automatic halt, run by the page's own timer; one line per version halted.
  void WatchFailures() {
    std::vector<std::string> halted;
    {
      const std::lock_guard lock(storeMutex_);
      halted = store_.HaltFailingVersions(kAutomaticHaltActor);
    }
    for (const std::string& line : halted) {
      std::cerr << "[" << NowText() << "] suspensa: " << line << std::endl;
    }
  }

 private:
  // The token stays beside the session because WebSession does not hold it, and LogOut, SetNotice
  // and TakeNotice look the session up by it.
  struct Visit {
    std::string token;
    WebSession session;
  };

  // The session of the request, or a redirect to the login page.
  std::optional<Visit> Session(const httplib::Request& request, httplib::Response& response) {
    const std::string token = CookieValue(request, kCookie);
    if (!token.empty()) {
      // Find hands out a copy, so this request goes on with its own session data even if another
      // thread logs the user out meanwhile.
      if (auto session = sessions_.Find(token)) return Visit{token, *session};
    }
    Redirect(response, "/entrar");
    return std::nullopt;
  }

  // A form that changes something: from the page's own origin, with the session's form token.
  std::optional<Visit> FormSession(const httplib::Request& request, httplib::Response& response) {
    auto visit = Session(request, response);
    if (!visit) return std::nullopt;
    // The session comes first because it holds the token to compare with. Both tests must pass,
    // and on a refusal the response is already filled in, so the caller only has to return.
    if (!SameOrigin(request) ||
        !FormTokenMatches(request.get_param_value("csrf"), visit->session.formToken)) {
      response.status = 403;
      // The viewer is built by hand with an empty notice: ViewerOf would use up a waiting notice
      // on this refusal.
      response.set_content(
          MessagePage(Viewer{visit->session.user, visit->session.formToken, ""}, "Recusado",
                      "Pedido sem o código do formulário desta página.", "/"),
          kHtml);
      return std::nullopt;
    }
    return visit;
  }

  bool SameOrigin(const httplib::Request& request) const {
    const std::string origin = request.get_header_value("Origin");
    return origin.empty() ||
           origin == (tls_ ? "https://" : "http://") + request.get_header_value("Host");
  }

  Viewer ViewerOf(const Visit& visit) {
    return {visit.session.user, visit.session.formToken, sessions_.TakeNotice(visit.token),
            isOperator_(visit.session.user)};
  }

  // A viewer who may only look is refused every change, whatever it sent.
  bool RefuseViewer(const Visit& visit, httplib::Response& response) {
    if (isOperator_(visit.session.user)) return false;
    response.status = 403;
    response.set_content(
        MessagePage(ViewerOf(visit), "Recusado",
                    "Seu usuário só pode consultar; peça o papel de operador.", "/"),
        kHtml);
    return true;
  }

  // Without Max-Age the cookie lasts as long as the browser keeps it, while the limit on the login
  // is kept by SessionBook. Max-Age=0 makes the browser drop the cookie at once; Path must stay
  // the same in both cases, or the browser would treat them as two cookies.
  std::string CookieHeader(const std::string& value, bool expire) const {
    return std::string(kCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (tls_ ? "; Secure" : "") + (expire ? "; Max-Age=0" : "");
  }

  void LogIn(const httplib::Request& request, httplib::Response& response) {
    if (!SameOrigin(request)) {
      response.status = 403;
      response.set_content(LoginPage("Pedido de outro endereço."), kHtml);
      return;
    }
    const std::string user = request.get_param_value("usuario");
    std::string token;
    const LoginOutcome outcome =
        sessions_.LogIn(user, request.get_param_value("senha"), request.remote_addr, token);
    // Who tried, from where and when, for whoever looks at the page's log later.
    std::cerr << "[" << NowText() << "] "
              << (outcome == LoginOutcome::kLoggedIn    ? "entrada"
                  : outcome == LoginOutcome::kThrottled ? "entrada recusada (pausa)"
                                                        : "entrada recusada")
              << ": usuário '" << Printable(user) << "' de " << request.remote_addr << std::endl;
    if (outcome != LoginOutcome::kThrottled) {
      try {
        const std::lock_guard lock(storeMutex_);
        store_.NoteLogin({Printable(user), "página (" + request.remote_addr + ")"},
                         outcome == LoginOutcome::kLoggedIn);
      } catch (const std::exception& error) {
        std::cerr << "erro: a entrada não foi anotada na auditoria: " << error.what() << std::endl;
      }
    }
    if (outcome == LoginOutcome::kThrottled) {
      response.status = 429;
      response.set_content(LoginPage("Tentativas demais; espere alguns minutos."), kHtml);
      return;
    }
    if (outcome == LoginOutcome::kRefused) {
      response.status = 401;
      response.set_content(LoginPage("Usuário ou senha incorretos."), kHtml);
      return;
    }
    response.set_header("Set-Cookie", CookieHeader(token, false));
    Redirect(response, "/");
  }

  // Goes through FormSession, so that a form on another site cannot log the user out. The session
  // is erased on the server as well, since expiring the cookie alone would leave the token valid.
  void LogOut(const httplib::Request& request, httplib::Response& response) {
    const auto visit = FormSession(request, response);
    if (!visit) return;
    sessions_.LogOut(visit->token);
    response.set_header("Set-Cookie", CookieHeader("", true));
    Redirect(response, "/entrar");
  }

  // Codes 0, 1 and 2 come first even when they have no versions; the set puts the others in
  // ascending order without repeats. Rows of programs 7, 2, -1 and 7 give 0, 1, 2, -1, 7.
  std::vector<std::int32_t> Programs(const std::vector<VersionRow>& versions) {
    std::vector<std::int32_t> programs = {0, 1, 2};
    std::set<std::int32_t> others;
    for (const VersionRow& row : versions) {
      if (row.program < 0 || row.program > 2) others.insert(row.program);
    }
    programs.insert(programs.end(), others.begin(), others.end());
    return programs;
  }

  void Index(const httplib::Request& request, httplib::Response& response) {
    const auto visit = Session(request, response);
    if (!visit) return;
    std::vector<VersionRow> versions;
    DateTime now;
    {
      const std::lock_guard lock(storeMutex_);
      versions = store_.Versions();
      now = store_.Now();
    }
    response.set_content(IndexPage(ViewerOf(*visit), Programs(versions), versions, now), kHtml);
  }

  void Program(const httplib::Request& request, httplib::Response& response) {
    const auto visit = Session(request, response);
    if (!visit) return;
    ProgramView view;
    view.program = std::stoi(request.matches[1].str());
    const std::optional<double> asked = ParseNumber(request.get_param_value("versao"), ".");
    FleetPeriod period;
    period.days = Choice(request, "dias", period.days, IsPeriodDays);
    period.silentDays = Choice(request, "silencio", period.silentDays, IsSilentDays);
    period.machineRows = Choice(request, "linhas", period.machineRows, IsMachineRows);
    {
      const std::lock_guard lock(storeMutex_);
      const std::vector<VersionRow> all = store_.Versions();
      view.programs = Programs(all);
      for (const VersionRow& row : all) {
        if (row.program == view.program) view.versions.push_back(row);
      }
      view.today = store_.Today();
      view.now = store_.Now();
      for (const VersionRow& row : view.versions) {
        const std::vector<DayCount> days = store_.RegistrationsPerDay(view.program, row.version);
        for (const DayCount& day : days) {
          view.registeredInAll[row.version] += day.registrations;
          if (day.day.year == view.today.year && day.day.month == view.today.month &&
              day.day.day == view.today.day) {
            view.registeredToday[row.version] += day.registrations;
          }
        }
        const bool chosen = asked ? *asked == row.version : view.chartVersion == 0;
        if (chosen) {
          view.chartVersion = row.version;
          view.chartDays = days;
        }
      }
      view.machines = store_.Registrations(view.program, period.machineRows);
      view.fleet = ReadFleet(store_, view.program, period);
      if (view.program == 2) view.pins = store_.Pins();
    }
    response.set_content(ProgramPage(ViewerOf(*visit), view), kHtml);
  }

  // The action a form asks for, checked, with its question; nothing when the form is wrong.
  std::optional<PendingAction> Pending(const httplib::Request& request, std::string& problem) {
    const std::string action = request.get_param_value("acao");
    PendingAction pending;
    pending.fields["acao"] = action;
    try {
      if (action == "cancelar") {
        const auto program = ParseInteger(request.get_param_value("programa"));
        const auto version = ParseNumber(request.get_param_value("versao"), ".");
        if (!program || !version) throw ChangeRefused("programa ou versão inválidos");
        pending.fields["programa"] = std::to_string(*program);
        pending.fields["versao"] = FormatNumber(*version, ".");
        pending.question = "Cancelar a versão " + FormatNumber(*version, ".") + " do programa " +
                           std::to_string(*program) + " (" + ProgramName(*program) +
                           ")? Os caixas que ainda não a instalaram deixam de recebê-la.";
        pending.back = "/programa/" + std::to_string(*program);
      } else if (action == "fixar") {
        const std::string cnpj = CnpjDigits(request.get_param_value("cnpj"));
        const auto version = ParseNumber(request.get_param_value("versao"), ".");
        if (!version || !(*version > 0)) throw ChangeRefused("versão inválida");
        pending.fields["cnpj"] = cnpj;
        pending.fields["versao"] = FormatNumber(*version, ".");
        pending.question = "Fixar a loja " + cnpj + " na versão " + FormatNumber(*version, ".") +
                           "? Ela não recebe versões do módulo acima dessa.";
        pending.back = "/programa/2";
      } else if (action == "liberar") {
        const std::string cnpj = CnpjDigits(request.get_param_value("cnpj"));
        pending.fields["cnpj"] = cnpj;
        pending.question = "Liberar a loja " + cnpj + " para a versão mais recente do módulo?";
        pending.back = "/programa/2";
      } else if (!PendingSteering(
                     action,
                     [&request](const std::string& name) { return request.get_param_value(name); },
                     pending)) {
        throw ChangeRefused("ação desconhecida");
      }
    } catch (const ChangeRefused& refusal) {
      problem = refusal.what();
      return std::nullopt;
    }
    return pending;
  }

  void Confirm(const httplib::Request& request, httplib::Response& response) {
    const auto visit = Session(request, response);
    if (!visit || RefuseViewer(*visit, response)) return;
    std::string problem;
    const auto pending = Pending(request, problem);
    if (!pending) {
      response.status = 400;
      response.set_content(MessagePage(ViewerOf(*visit), "Recusado", problem, "/"), kHtml);
      return;
    }
    response.set_content(ConfirmationPage(ViewerOf(*visit), *pending), kHtml);
  }

  void Act(const httplib::Request& request, httplib::Response& response) {
    const auto visit = FormSession(request, response);
    if (!visit || RefuseViewer(*visit, response)) return;
    std::string problem;
    const auto pending = Pending(request, problem);
    if (!pending) {
      response.status = 400;
      response.set_content(MessagePage(ViewerOf(*visit), "Recusado", problem, "/"), kHtml);
      return;
    }
    const Actor who{visit->session.user, "página (" + request.remote_addr + ")"};
    const auto& fields = pending->fields;
    std::string done;
    try {
      const std::lock_guard lock(storeMutex_);
      const std::string& action = fields.at("acao");
      if (auto steered = RunSteering(fields, store_, serverFolder_, who)) {
        done = *steered;
      } else if (action == "cancelar") {
        store_.Cancel(*ParseInteger(fields.at("programa")), *ParseNumber(fields.at("versao"), "."),
                      who);
        done = "Versão " + fields.at("versao") + " cancelada.";
      } else if (action == "fixar") {
        store_.Pin(fields.at("cnpj"), *ParseNumber(fields.at("versao"), "."), who);
        done = "Loja " + fields.at("cnpj") + " fixada na versão " + fields.at("versao") + ".";
      } else {
        store_.Unpin(fields.at("cnpj"), who);
        done = "Loja " + fields.at("cnpj") + " liberada.";
      }
    } catch (const ChangeRefused& refusal) {
      response.status = 409;
      response.set_content(MessagePage(ViewerOf(*visit), "Recusado", refusal.what(), pending->back),
                           kHtml);
      return;
    }
    sessions_.SetNotice(visit->token, done);
    Redirect(response, pending->back);
  }

  void Machine(const httplib::Request& request, httplib::Response& response) {
    const auto visit = Session(request, response);
    if (!visit) return;
    const std::string machine = request.matches[1].str();
    std::vector<MachineReport> reports;
    int total = 0;
    {
      const std::lock_guard lock(storeMutex_);
      reports = ReadMachineReports(store_, machine, kMachineReports, total);
    }
    response.set_content(MachinePage(ViewerOf(*visit), machine, reports, total), kHtml);
  }

  void Audit(const httplib::Request& request, httplib::Response& response) {
    const auto visit = Session(request, response);
    if (!visit) return;
    std::vector<AuditRow> rows;
    {
      const std::lock_guard lock(storeMutex_);
      rows = store_.AuditRows(kAuditRows);
    }
    response.set_content(AuditPage(ViewerOf(*visit), rows, kAuditRows), kHtml);
  }

  SessionBook sessions_;
  const std::function<bool(const std::string&)> isOperator_;
  const std::string serverFolder_;
  std::mutex storeMutex_;
  ReleaseStore store_;
  bool tls_;
  const std::set<std::string> hosts_;
};

}  // namespace

int ServePages(const DeskSettings& settings) {
  if (settings.users.empty()) {
    std::cerr << "erro: nenhum usuário em [" << kUsersSection << "] de " << settings.file
              << ": rizuviva_release password USUÁRIO\n";
    return 1;
  }
  const bool tls = !settings.serveCertificate.empty() || !settings.serveKey.empty();
  if (tls && (settings.serveCertificate.empty() || settings.serveKey.empty())) {
    std::cerr << "erro: ServeCertificate e ServeKey vão juntas\n";
    return 1;
  }
  if (!tls && !IsLoopback(settings.serveAddress)) {
    std::cerr << "erro: ServeAddress " << settings.serveAddress
              << " fora desta máquina exige HTTPS (ServeCertificate e ServeKey): a senha e a "
                 "sessão passariam pela rede às claras\n";
    return 1;
  }

  const platform::posix::StopSignals stop;
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    server = std::make_unique<httplib::SSLServer>(settings.serveCertificate.c_str(),
                                                  settings.serveKey.c_str());
  } else {
    server = std::make_unique<httplib::Server>();
  }
  if (!server->is_valid()) {
    std::cerr << "erro: certificado ou chave ilegível (" << settings.serveCertificate << ", "
              << settings.serveKey << ")\n";
    return 1;
  }
  Desk desk(settings);
  desk.Route(*server);
  server->set_payload_max_length(64 * 1024);
  server->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'self'; img-src 'self'; form-action "
                        "'self'; frame-ancestors 'none'; base-uri 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "same-origin");
    response.set_header("Cache-Control", "no-store");
  });
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "erro desconhecido";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& caught) {
          // The page says what to do; the server's log keeps the database's own words.
          what = ProblemText(caught);
          std::cerr << "erro: " << caught.what() << "\n";
        } catch (...) {
          std::cerr << "erro: " << what << "\n";
        }
        response.status = 500;
        response.set_content(MessagePage(Viewer{}, "Erro", what, "/"), kHtml);
      });
  // One line per request: what was asked and the answer, never a form's content.
  server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::cerr << request.remote_addr << " " << request.method << " " << request.path << " "
              << response.status << "\n";
  });
  if (!server->bind_to_port(settings.serveAddress, settings.servePort)) {
    std::cerr << "erro: não foi possível escutar em " << settings.serveAddress << ":"
              << settings.servePort << "\n";
    return 1;
  }
  server->new_task_queue = [] { return new httplib::ThreadPool(kPageThreads); };
  // One request per connection, so that the connection's limit bounds that request and never
  // cuts a later one that a browser sent on a connection kept open.
  server->set_keep_alive_max_count(1);
  const platform::posix::ConnectionWatchdog watchdog(settings.servePort, kConnectionLimit);
  std::cout << "página em " << (tls ? "https://" : "http://") << settings.serveAddress << ":"
            << settings.servePort << "/" << std::endl;
  std::thread listener([&server] { server->listen_after_bind(); });
  // The automatic halt runs beside the page, as vigiar does on a timer.
  AutomaticHaltTimer watch([&desk] { desk.WatchFailures(); }, settings.haltCheckInterval);
  stop.Wait();
  watch.Stop();
  server->stop();
  listener.join();
  return 0;
}

}  // namespace rz::desk
