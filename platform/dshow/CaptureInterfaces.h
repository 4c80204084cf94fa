// SPDX-License-Identifier: GPL-2.0-or-later
// The capture graph builder and the stream configuration of a capture pin.
#pragma once

#include "platform/dshow/FilterInterfaces.h"

struct SIZE
{
    LONG cx;
    LONG cy;
};

// What a capture mode allows; frame intervals are in 100-ns units.
struct VIDEO_STREAM_CONFIG_CAPS
{
    GUID guid; // format type of the mode (FORMAT_VideoInfo)
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};

struct AUDIO_STREAM_CONFIG_CAPS
{
    GUID guid;
    ULONG MinimumChannels;
    ULONG MaximumChannels;
    ULONG ChannelsGranularity;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG BitsPerSampleGranularity;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
    ULONG SampleFrequencyGranularity;
};

// On the capture pin of a capture filter.
struct IAMStreamConfig : IUnknown
{
    // Chooses the mode whose subtype, width, height and bit count match type; its
    // AvgTimePerFrame (when > 0) picks the nearest frame interval the mode allows.
    // VFW_E_INVALIDMEDIATYPE when no mode matches; VFW_E_NOT_STOPPED while running;
    // while connected only the frame interval may change (else VFW_E_WRONG_STATE).
    virtual HRESULT SetFormat(AM_MEDIA_TYPE *type) = 0;
    // The current format, in task memory: DeleteMediaType.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE **type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int *count, int *size) = 0; // size: sizeof(VIDEO_STREAM_CONFIG_CAPS)
    // Mode index (0 <= index < count): its type (task memory: DeleteMediaType) and its caps
    // block written to caps. S_FALSE for an index past the end, E_INVALIDARG for a negative one.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) = 0;
};

struct ICaptureGraphBuilder2 : IUnknown
{
    // Takes a reference to graph. Without one, RenderStream and FindInterface make their own.
    virtual HRESULT SetFiltergraph(IGraphBuilder *graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder **graph) = 0;
    // Looks for iid: category null (or LOOK_DOWNSTREAM_ONLY / LOOK_UPSTREAM_ONLY) asks the
    // filter itself, then its pins of media type type (any when null), then the filters
    // downstream (upstream); a pin category (PIN_CATEGORY_CAPTURE) asks only the filter's
    // output pins of that category and type. E_NOINTERFACE when nothing offers it.
    virtual HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID iid,
                                  void **out) = 0;
    // Connects source (a filter or an output pin) through intermediate (may be null) to sink;
    // sink null renders into a new video renderer. The source's first unconnected output pin
    // of category and media type (null: any) is used. Filters must be in the graph
    // (VFW_E_NOT_IN_GRAPH); E_FAIL when the source has no such pin; the connection's own
    // failure otherwise (VFW_E_NO_ACCEPTABLE_TYPES when the media types do not agree).
    virtual HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                 IBaseFilter *intermediate, IBaseFilter *sink) = 0;
    // The first unconnected (unconnected 1) or connected (0) pin of a direction, category and type.
    virtual HRESULT FindPin(IUnknown *source, PIN_DIRECTION dir, const GUID *category, const GUID *type,
                            BOOL unconnected, int index, IPin **pin) = 0;
};
