/*
 * Translates errno values into Win32 error codes by scanning a small constant table, and hands
 * back the caller's fallback when no row matches.
 */
#include "talvo_windows_native_plugin/win32_error.h"

#include <cerrno>

namespace talvo_windows_native {

namespace {

struct ErrnoMapping {
  int err;
  uint32_t win32;
};

// Several values share a code, so the mapping can't be reversed: EACCES, EPERM and ELOOP all
// become 5. The check below the table proves that the ENOTSUP row also covers EOPNOTSUPP.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    // A link met where none may be counts like a reparse point on the way.
    {ELOOP, kErrorAccessDenied},
    {ENOMEM, kErrorNotEnoughMemory},
    {EROFS, kErrorWriteProtect},
    {EIO, kErrorIoDevice},
    {ENOTSUP, kErrorNotSupported},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskQuotaExceeded},
    {EBUSY, kErrorBusy},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
};
#if EOPNOTSUPP != ENOTSUP
#error "EOPNOTSUPP needs its own row"
#endif

}  // namespace

uint32_t Win32ErrorFromErrno(int err, uint32_t fallback) {
  for (const ErrnoMapping& row : kErrnoTable) {
    if (row.err == err) return row.win32;
  }
  return fallback;
}

}  // namespace talvo_windows_native
