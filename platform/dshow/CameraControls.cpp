// SPDX-License-Identifier: GPL-2.0-or-later
// How a refused camera setting is reported.
#include "platform/dshow/CameraControls.h"

#include <cerrno>

namespace dshow {

HRESULT hresultOfControlErrno(int err)
{
    switch (err) {
    case EACCES:
        return E_ACCESSDENIED;
    case EINVAL:
    case ERANGE:
        return E_INVALIDARG;
    case EBUSY:
        return HRESULT_CONTROL_BUSY;
    case ENODEV:
    case ENOENT:
    case ENXIO:
        return HRESULT_DEVICE_NOT_CONNECTED;
    default:
        return E_FAIL;
    }
}

} // namespace dshow
