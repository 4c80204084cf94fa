// SPDX-License-Identifier: GPL-2.0-or-later
// Creating objects by class id, over the registry of the classes this layer has.
#pragma once

#include "platform/dshow/Unknown.h"

// Registered: CLSID_FilterGraph, CLSID_CaptureGraphBuilder2, CLSID_SystemDeviceEnum,
// CLSID_SmartTee, CLSID_InfTee, CLSID_SampleGrabber, CLSID_VideoRenderer and
// CLSID_VideoRendererDefault. Anything else (DV decoder and splitter, audio renderer,
// compressors, multiplexer, file writer) gives REGDB_E_CLASSNOTREG, as on a machine
// without them. outer must be null (CLASS_E_NOAGGREGATION); E_NOINTERFACE when the
// object lacks iid. *out is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, void **out);

// Nothing to set up: both exist so the callers read as they would elsewhere. S_OK.
HRESULT CoInitialize(void *reserved);
void CoUninitialize();
