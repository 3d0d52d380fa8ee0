#pragma once

namespace rz {

// Statements on the release database, exactly as sent.
inline constexpr const char* kSelectVersoes =
    "select * from versoes where programa = :prog order by versao DESC";
inline constexpr const char* kSelectVersoesClientesHoje =
    "select * from versoes_clientes where prog_id = :prog and versao = :versao and DATE(data) = "
    "DATE(NOW())";
inline constexpr const char* kSelectRuvelinaLoja =
    "select * from ruvelina_lojas where cnpj = :cnpj";

}  // namespace rz
