// SPDX-License-Identifier: GPL-2.0-or-later
// Interfaces the capture component refers to whose classes this machine lacks (DV, compressors, file writing).
#pragma once

#include "platform/dshow/FilterInterfaces.h"

// Only named as the parent of ShowDialog, so a declaration is enough here.
class QWidget;

// DV decoder display resolution values.
inline constexpr int DVRESOLUTION_FULL = 1000;
// These follow DVRESOLUTION_FULL one by one.
inline constexpr int DVRESOLUTION_HALF = 1001;
inline constexpr int DVRESOLUTION_QUARTER = 1002;
inline constexpr int DVRESOLUTION_DC = 1003;

// Display resolution is passed as a plain int, not an enum.
struct IIPDVDec : IUnknown
{
    virtual HRESULT get_IPDisplay(int *displayPix) = 0;
    virtual HRESULT put_IPDisplay(int displayPix) = 0;
};

struct IAMVfwCompressDialogs : IUnknown
{
    virtual HRESULT ShowDialog(int dialog, QWidget *parent) = 0;
    virtual HRESULT GetState(void *state, int *size) = 0;
    virtual HRESULT SetState(void *state, int size) = 0;
    // Returns the driver's LONG result directly instead of an HRESULT.
    virtual LONG SendDriverMessage(int msg, LONG param1, LONG param2) = 0;
};

struct IFileSinkFilter : IUnknown
{
    // The type may accompany the file name when the sink is set.
    virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR *fileName, AM_MEDIA_TYPE *type) = 0;
};

struct IConfigAviMux : IUnknown
{
    virtual HRESULT SetMasterStream(LONG stream) = 0;
    virtual HRESULT GetMasterStream(LONG *stream) = 0;
    // The setting is a BOOL flag, not a numeric index.
    virtual HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) = 0;
};
