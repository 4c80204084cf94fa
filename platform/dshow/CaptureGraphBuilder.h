// SPDX-License-Identifier: GPL-2.0-or-later
// The capture graph builder: finds pins and interfaces and connects streams through a graph.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/ComObject.h"

namespace dshow {

class PinBase;

// Holds one graph reference; its methods find pins and interfaces through FilterBase and PinBase
// and connect pins through that graph.
class CaptureGraphBuilder final : public RefCounted, public ICaptureGraphBuilder2
{
public:
    DSHOW_COM_METHODS

    HRESULT SetFiltergraph(IGraphBuilder *graph) override;
    HRESULT GetFiltergraph(IGraphBuilder **graph) override;
    HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID iid,
                          void **out) override;
    HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source, IBaseFilter *intermediate,
                         IBaseFilter *sink) override;
    HRESULT FindPin(IUnknown *source, PIN_DIRECTION dir, const GUID *category, const GUID *type,
                    BOOL unconnected, int index, IPin **pin) override;

protected:
    IUnknown *interfaceFor(REFIID iid) override;

private:
    // Makes graph_ when none has been set; does nothing otherwise.
    HRESULT ensureGraph();
    // Connects out to target's first free input; with nextOut, returns target's free output of
    // type for chaining.
    HRESULT connectInto(PinBase *out, IBaseFilter *target, PinBase **nextOut, const GUID *type);

    // Set once, by SetFiltergraph or ensureGraph, and null until then.
    ComPtr<IGraphBuilder> graph_;
};

} // namespace dshow
