#include "platform/posix/owner_only_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace rz::platform::posix {

void RequireOwnerOnlyFile(const std::string& path, const std::string& what) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    throw std::runtime_error(what + " " + path + " não pôde ser lido: " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error(what + " " + path + " não é um arquivo comum (uma ligação?)");
  }
  if (info.st_uid != geteuid()) {
    throw std::runtime_error(what + " " + path + " é de outra conta (uid " +
                             std::to_string(info.st_uid) + "): ele deve ser de quem o usa");
  }
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw std::runtime_error(what + " " + path +
                             " pode ser lido ou alterado por outras contas (modo " + mode +
                             "): deixe-o só do dono, chmod 600 " + path);
  }
}

}  // namespace rz::platform::posix
