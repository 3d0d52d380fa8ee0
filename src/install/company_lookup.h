#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/launcher.h"

namespace rz {

// The members of the lookup service's answer, in the order they are read.
inline constexpr const char* kCompanyMembers[] = {
    "nome",   "cnpj", "telefone",  "fantasia", "bairro",     "logradouro",
    "numero", "cep",  "municipio", "uf",       "complemento"};

// What an answer gave: the members read, in order, each as text, up to the first that could
// not be read; complete when all eleven were.
struct CompanyData {
  std::vector<std::pair<std::string, std::string>> members;
  bool complete = false;
};

// Reads the answer's body (UTF-8 JSON): each member by its exact name among the top-level ones,
// a string as it is, a number as its text, null as empty text. A body that is no JSON object, a
// member that is missing or of another kind, ends the reading there.
CompanyData ReadCompanyData(std::string_view body);

// The request URL: CnpjLookupUrl + "/v1/cnpj/" + the typed text, unchanged.
std::string CompanyLookupUrl(const DeploymentSettings& deployment, const std::string& cnpj);

}  // namespace rz
