/*
 * Builds the address for looking up a shop's CNPJ and reads the answer into name and text pairs,
 * keeping those read before the first unusable member.
 */
#include "install/company_lookup.h"

#include <nlohmann/json.hpp>

namespace rz {

CompanyData ReadCompanyData(std::string_view body) {
  CompanyData data;
  // A syntax error gives no value, not an error.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  // Text with a syntax error gives a discarded value, which is no object either.
  if (!answer.is_object()) return data;
  for (const char* name : kCompanyMembers) {
    const auto member = answer.find(name);
    if (member == answer.end()) return data;
    if (member->is_string()) {
      data.members.emplace_back(name, member->get<std::string>());
    } else if (member->is_number()) {
      // dump writes the number as JSON text: 120 becomes "120".
      data.members.emplace_back(name, member->dump());
    } else if (member->is_null()) {
      data.members.emplace_back(name, std::string());
    } else {
      return data;
    }
  }
  data.complete = true;
  return data;
}

std::string CompanyLookupUrl(const DeploymentSettings& deployment, const std::string& cnpj) {
  return deployment.cnpjLookupUrl + "/v1/cnpj/" + cnpj;
}

}  // namespace rz
