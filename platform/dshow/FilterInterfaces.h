// SPDX-License-Identifier: GPL-2.0-or-later
// Filters, pins, samples and the filter graph's building interfaces.
#pragma once

#include "platform/dshow/MediaType.h"

struct IBaseFilter;
struct IFilterGraph;
struct IReferenceClock; // no clocks here: pass null

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

// pFilter carries a reference the caller releases.
struct PIN_INFO
{
    IBaseFilter *pFilter;
    PIN_DIRECTION dir;
    OLECHAR achName[MAX_PIN_NAME];
};

// pGraph carries a reference the caller releases (null when not in a graph).
struct FILTER_INFO
{
    OLECHAR achName[MAX_FILTER_NAME];
    IFilterGraph *pGraph;
};

// One frame passing a pin.
struct IMediaSample : IUnknown
{
    virtual HRESULT GetPointer(BYTE **buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT IsSyncPoint() = 0;      // S_OK: every frame is a key frame
    virtual HRESULT IsDiscontinuity() = 0;  // S_OK for the first frame after a start
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE **type) = 0; // S_FALSE: unchanged
};

struct IEnumMediaTypes;

struct IPin : IUnknown
{
    // Output pins: connect to receiver. type may be null or partly filled (GUID_NULL fields
    // match anything). VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_NO_ACCEPTABLE_TYPES,
    // VFW_E_NOT_CONNECTED (a tee output before its input).
    virtual HRESULT Connect(IPin *receiver, const AM_MEDIA_TYPE *type) = 0;
    // Input pins: accept a connection offered by connector with that type.
    virtual HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) = 0;
    // Breaks the connection on both ends. S_FALSE when not connected; VFW_E_NOT_STOPPED while running.
    virtual HRESULT Disconnect() = 0;
    // The peer with a reference; VFW_E_NOT_CONNECTED (and *pin null) when not connected.
    virtual HRESULT ConnectedTo(IPin **pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) = 0; // free with FreeMediaType
    virtual HRESULT QueryPinInfo(PIN_INFO *info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION *dir) = 0;
    virtual HRESULT QueryId(LPWSTR *id) = 0; // task memory
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE *type) = 0; // S_OK or S_FALSE
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes **out) = 0;
};

struct IEnumMediaTypes : IUnknown
{
    // Each type is task memory: DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes **out) = 0;
};

struct IEnumPins : IUnknown
{
    virtual HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins **out) = 0;
};

struct IPersist : IUnknown
{
    virtual HRESULT GetClassID(CLSID *clsid) = 0;
};

struct IMediaFilter : IPersist
{
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeout_ms, FILTER_STATE *state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock *clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock **clock) = 0;
};

struct IBaseFilter : IMediaFilter
{
    virtual HRESULT EnumPins(IEnumPins **out) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin **pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO *info) = 0;
    // Called by the graph; the filter keeps graph without a reference.
    virtual HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR *info) = 0; // E_NOTIMPL
};

struct IEnumFilters : IUnknown
{
    virtual HRESULT Next(ULONG count, IBaseFilter **filters, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters **out) = 0;
};

struct IFilterGraph : IUnknown
{
    // name null: the filter's own name. A name already in use gets " 0001" (" 0002" ...)
    // appended and the result is VFW_S_DUPLICATE_NAME. E_INVALIDARG when the filter is
    // already in a graph.
    virtual HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) = 0;
    // Disconnects the filter's pins and drops the graph's reference. VFW_E_NOT_FOUND when
    // not in this graph, VFW_E_NOT_STOPPED while the graph runs.
    virtual HRESULT RemoveFilter(IBaseFilter *filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters **out) = 0;
    // Exact name; VFW_E_NOT_FOUND (and *filter null) when there is none.
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) = 0;
    virtual HRESULT ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT Reconnect(IPin *pin) = 0; // E_NOTIMPL
    // Breaks pin's connection (both ends). S_FALSE when it was not connected.
    virtual HRESULT Disconnect(IPin *pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0; // S_OK, no clock
};

struct IGraphBuilder : IFilterGraph
{
    // Connects out to in; with no converters here this is a direct connection.
    virtual HRESULT Connect(IPin *out, IPin *in) = 0;
    // Renders a video output pin into a new video renderer ("Video Renderer");
    // VFW_E_CANNOT_RENDER for other media (there is no audio renderer).
    virtual HRESULT Render(IPin *out) = 0;
};
