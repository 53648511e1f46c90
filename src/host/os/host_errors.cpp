#include "host/os/host_errors.h"

#include <cerrno>

namespace host {

bool IsNoSuchDirectory(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

bool IsAccessDenied(int error) {
  return error == EACCES || error == EPERM;
}

}  // namespace host
