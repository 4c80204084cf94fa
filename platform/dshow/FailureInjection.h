// SPDX-License-Identifier: GPL-2.0-or-later
// Lets tests make a named operation of the layer return a chosen HRESULT, to show every error path.
#pragma once

#include "platform/dshow/Types.h"

#include <optional>
#include <string>

namespace dshow {

// The next `count` calls of `operation` (after `skip` calls that run normally) return hr
// without doing anything; count -1 keeps failing until cleared. Operation names:
//
//   CoCreateInstance(CLSID_FilterGraph)        CoCreateInstance(CLSID_CaptureGraphBuilder2)
//   CoCreateInstance(CLSID_SystemDeviceEnum)   CoCreateInstance(CLSID_SmartTee)
//   CoCreateInstance(CLSID_InfTee)             CoCreateInstance(CLSID_SampleGrabber)
//   CoCreateInstance(CLSID_VideoRenderer)
//   ICreateDevEnum::CreateClassEnumerator
//   IMoniker::BindToObject                     IMoniker::BindToStorage
//   IPropertyBag::Read
//   IFilterGraph::AddFilter                    IFilterGraph::RemoveFilter
//   IFilterGraph::FindFilterByName             IFilterGraph::Disconnect
//   IFilterGraph::QueryInterface(IMediaControl)  IFilterGraph::QueryInterface(IMediaEventEx)
//   IFilterGraph::QueryInterface(IVideoWindow)
//   IMediaControl::Run    IMediaControl::Stop    IMediaControl::Pause
//   IMediaEvent::GetEvent                      IMediaEventEx::SetNotifyWindow
//   IVideoWindow::put_Owner   IVideoWindow::put_WindowStyle   IVideoWindow::SetWindowPosition
//   IVideoWindow::put_Visible
//   ICaptureGraphBuilder2::SetFiltergraph      ICaptureGraphBuilder2::FindInterface
//   ICaptureGraphBuilder2::RenderStream
//   IAMStreamConfig::GetFormat   IAMStreamConfig::SetFormat
//   IAMStreamConfig::GetNumberOfCapabilities   IAMStreamConfig::GetStreamCaps
//   IBaseFilter::EnumPins   IPin::ConnectedTo   IPin::QueryPinInfo
//   ISampleGrabber::SetMediaType   ISampleGrabber::GetConnectedMediaType
//   ISampleGrabber::SetBufferSamples   ISampleGrabber::SetOneShot   ISampleGrabber::SetCallback
//
// A failing QueryInterface also leaves *out null.
void injectFailure(const std::string &operation, HRESULT hr, int count = 1, int skip = 0);
void clearInjectedFailures();

// Used by the layer: the injected result for this call of operation, if any.
std::optional<HRESULT> injectedFailure(const char *operation);

} // namespace dshow
