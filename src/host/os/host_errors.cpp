/*
 * Sorts errno values into kinds by plain comparison; 0, which stands for success, belongs to none
 * of them.
 */
#include "host/os/host_errors.h"

#include <cerrno>

namespace host {

bool IsNoSuchDirectory(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

bool IsAccessDenied(int error) {
  return error == EACCES || error == EPERM;
}

bool IsKernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace host
