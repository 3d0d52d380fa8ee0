// The CNPJ lookup's answer: any body the service (or anything in its place) sends is read
// member by member, without an exception, and only a full answer counts as one.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "install/company_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const rz::CompanyData company = rz::ReadCompanyData(body);

  constexpr size_t kMembers = std::size(rz::kCompanyMembers);
  Expect(company.members.size() <= kMembers, "no more members than the answer has");
  Expect(company.complete == (company.members.size() == kMembers),
         "an answer is complete when every member was read");
  for (size_t i = 0; i < company.members.size(); ++i) {
    Expect(company.members[i].first == rz::kCompanyMembers[i], "members are read in order");
  }
  return 0;
}
