#include "release/store_settings.h"

#include <algorithm>
#include <exception>

#include "core/digits.h"
#include "core/layout.h"
#include "platform/profile_ini.h"
#include "platform/text_file.h"
#include "system/link_guard.h"

namespace rz {
namespace {

const std::string kPaymentMethodsFile = kInstallRoot + "PDV\\rizuviva_module\\Formas.txt";
const std::string kModuleSettingsFile = kInstallRoot + "PDV\\rizuviva_module\\RizuvivaConfig.ini";
constexpr const char* kModuleSettingsSection = "CONFIG";
constexpr const char* kPaymentMethodCodePrefix = "00010";
constexpr const char* kSelectPaymentMethodByCode =
    "select count(*) from C000014 where CODIGO = :CODIGO";

// The switches of the shop's row and the keys they go to.
constexpr struct {
  const char* key;
  const char* column;
} kSwitches[] = {
    {"promo1", "promo_a1"}, {"promo2", "promo_a2"},   {"promo3", "promo_a3"},
    {"promo4", "promo_a4"}, {"att_cafe", "att_cafe"},
};

// The items of formas_adc: n separators give n + 1 items, empty ones included, none trimmed.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

bool PaymentMethodExists(LocalQuery& query, const std::string& code) {
  query.SetSql(kSelectPaymentMethodByCode);
  query.SetParam("CODIGO", code);
  query.Open();
  return query.FieldAsString(0) != "0";
}

// Inserts the shop's methods that the table does not hold yet, each committed at once, and
// appends their names to the list file, which is written after the last insertion.
void AddPaymentMethods(Launcher& launcher, LocalQuery& query, const std::string& formas) {
  RecusarLigacoes(launcher, kPaymentMethodsFile);
  platform::TextLines list = platform::ReadTextFile(kPaymentMethodsFile);
  const std::vector<std::string> items = SplitItems(formas);
  for (size_t position = 0; position < items.size(); ++position) {
    const std::string& item = items[position];
    if (item.empty()) continue;
    const std::string code = kPaymentMethodCodePrefix + std::to_string(position);
    if (!PaymentMethodExists(query, code)) {
      query.SetSql(kInsertPaymentMethod);
      query.SetParam("CODIGO", code);
      query.SetParam("DESC", item);
      query.ExecSql();
      launcher.fbconn.Commit();
    }
    if (std::find(list.lines.begin(), list.lines.end(), item) == list.lines.end()) {
      list.lines.push_back(item);
    }
  }
  platform::WriteTextFile(kPaymentMethodsFile, list);
}

}  // namespace

void ConfigurarLoja(Launcher& launcher) {
  RegistrarLog(launcher.log, "Procurando por modificações especiais Ruvelina...");
  try {
    // 2. The shop, by the CNPJ of the local company record.
    LocalQuery local(launcher.fbconn);
    local.SetSql(kSelectCompanyCnpj);
    local.Open();
    const std::string cnpj = SomenteDigitos(local.FieldAsString(0));

    // 3 - 5. Its row of the release database.
    launcher.webConn.Connect();
    launcher.webquery.SetSql(kSelectRuvelinaLoja);
    launcher.webquery.SetParam("cnpj", cnpj);
    launcher.webquery.Open();
    if (launcher.webquery.IsEmpty()) return;
    RegistrarLog(launcher.log, "Modificações encontradas.");

    // 6. Payment methods.
    const std::string formas = launcher.webquery.FieldAsString("formas_adc");
    if (!formas.empty()) AddPaymentMethods(launcher, local, formas);

    // 7. Switches, one key at a time through the profile functions (the shop's row is still
    //    the query's result: the insertions went through the local connection).
    RecusarLigacoes(launcher, kModuleSettingsFile);
    for (const auto& [key, column] : kSwitches) {
      const bool on = launcher.webquery.FieldAsBoolean(column);
      platform::WriteProfileText(kModuleSettingsFile, kModuleSettingsSection, key, on ? "1" : "0");
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 std::string("Erro ao processar configurações do cliente: ") + error.what());
  }
}

}  // namespace rz
