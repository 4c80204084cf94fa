// SPDX-License-Identifier: GPL-2.0-or-later
// The class registry behind CoCreateInstance.
#include "platform/dshow/Com.h"

HRESULT CoCreateInstance(REFCLSID, IUnknown *, DWORD, REFIID, void **out)
{
    if (out)
        *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoInitialize(void *)
{
    return S_OK;
}

void CoUninitialize()
{
}
