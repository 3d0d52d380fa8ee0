#pragma once

#include <string>

namespace rz {

struct Launcher;

// The database client libraries run inside the launcher, which runs elevated; a first start
// fetches them over plain HTTP into the program's folder. From here on every load of one beside
// the program is of a file that the signed manifest of "Essenciais" vouches for (see
// RecusaDaBiblioteca), from the very bytes that were checked; one that fails is not loaded, is
// logged as "Arquivo não confere com a versão publicada: <path> (<reason>)" and removed, and the
// connection falls back to the system folder's copy or fails (the visit goes on offline).
void ProtegerBibliotecasCliente(Launcher& launcher);

// Copies the client library at source (beside the program) to target when it is vouched for as
// publishedName; one that is not is logged and removed instead. True when copied.
bool CopiarBibliotecaVerificada(Launcher& launcher, const std::string& source,
                                const std::string& target, const std::string& publishedName);

}  // namespace rz
