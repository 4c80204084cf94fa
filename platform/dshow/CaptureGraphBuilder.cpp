// SPDX-License-Identifier: GPL-2.0-or-later
// Finding pins and interfaces, and connecting a source through to a sink or the video renderer.
#include "platform/dshow/CaptureGraphBuilder.h"

#include "platform/dshow/Com.h"
#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/FilterBase.h"
#include "platform/dshow/FilterGraph.h"

#include <deque>
#include <set>

namespace dshow {
namespace {

// Direction must always match; a null pointer or GUID_NULL for category or type matches any pin,
// so PIN_CATEGORY_CAPTURE with a null type matches every capture output whatever its major type.
bool pinMatches(const PinBase *pin, PIN_DIRECTION dir, const GUID *category, const GUID *type)
{
    if (pin->direction() != dir)
        return false;
    if (category && *category != GUID_NULL && pin->category() != *category)
        return false;
    if (type && *type != GUID_NULL && pin->majorType() != *type)
        return false;
    return true;
}

// Returns the index-th pin, counting from 0, among the matching pins whose connection state is the
// one asked for: unconnected true skips connected pins, false skips free ones. It returns null
// when fewer than index + 1 pins qualify, so index 1 with two free matching outputs gives the
// second.
PinBase *findPinOf(FilterBase *filter, PIN_DIRECTION dir, const GUID *category, const GUID *type,
                   bool unconnected, int index = 0)
{
    for (PinBase *p : filter->pins()) {
        if (!pinMatches(p, dir, category, type) || p->isConnected() == unconnected)
            continue;
        // index drops once for each qualifying pin and reaches zero at the wanted one.
        if (index-- == 0)
            return p;
    }
    return nullptr;
}

// These two values name a search direction, not a pin category, so FindInterface walks the graph
// for them instead of asking output pins.
bool isLookDirection(const GUID *category)
{
    return category && (*category == LOOK_UPSTREAM_ONLY || *category == LOOK_DOWNSTREAM_ONLY);
}

} // namespace

IUnknown *CaptureGraphBuilder::interfaceFor(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_ICaptureGraphBuilder2)
        return static_cast<ICaptureGraphBuilder2 *>(this);
    return nullptr;
}

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder *graph)
{
    if (auto hr = injectedFailure("ICaptureGraphBuilder2::SetFiltergraph"))
        return *hr;
    if (!graph)
        return E_POINTER;
    // A second graph is refused and the first one stays.
    if (graph_)
        return E_UNEXPECTED; // set once, as elsewhere
    graph_ = graph;
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder **graph)
{
    if (!graph)
        return E_POINTER;
    *graph = graph_.get();
    // Without a graph, *graph is left null; otherwise the caller gets its own reference.
    if (!*graph)
        return E_UNEXPECTED;
    (*graph)->AddRef();
    return S_OK;
}

HRESULT CaptureGraphBuilder::ensureGraph()
{
    if (graph_)
        return S_OK;
    // An in-process graph is made only when none was set; graph_ then stays set, so a later
    // SetFiltergraph returns E_UNEXPECTED.
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.putVoid());
}

HRESULT CaptureGraphBuilder::FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter,
                                           REFIID iid, void **out)
{
    // out is cleared before any check, so a failed call never leaves an old pointer behind.
    if (out)
        *out = nullptr;
    if (auto hr = injectedFailure("ICaptureGraphBuilder2::FindInterface"))
        return *hr;
    if (!out)
        return E_POINTER;
    FilterBase *start = filterOf(filter);
    if (!start)
        return E_POINTER;

    // Null, GUID_NULL and the two look directions fall through to the walk below.
    const bool pinCategory = category && *category != GUID_NULL && !isLookDirection(category);
    if (pinCategory) {
        // Only the filter's own output pins of that category and type.
        for (PinBase *p : start->pins())
            if (pinMatches(p, PINDIR_OUTPUT, category, type) && p->QueryInterface(iid, out) == S_OK)
                return S_OK;
        return E_NOINTERFACE;
    }

    // LOOK_UPSTREAM_ONLY follows input pins; anything else follows output pins.
    const bool upstream = category && *category == LOOK_UPSTREAM_ONLY;
    // Both look directions skip the start filter itself but still step through its connections.
    const bool skipSelf = isLookDirection(category);
    // Breadth first along the connections, the filter itself first.
    std::deque<FilterBase *> queue{start};
    std::set<FilterBase *> seen{start};
    while (!queue.empty()) {
        FilterBase *f = queue.front();
        queue.pop_front();
        if (!(skipSelf && f == start)) {
            // The filter is asked before its pins, and pins are chosen by major type only, not by
            // category.
            if (f->QueryInterface(iid, out) == S_OK)
                return S_OK;
            for (PinBase *p : f->pins())
                if ((!type || *type == GUID_NULL || p->majorType() == *type) && p->QueryInterface(iid, out) == S_OK)
                    return S_OK;
        }
        for (PinBase *p : f->pins()) {
            if (!p->peer() || p->direction() != (upstream ? PINDIR_INPUT : PINDIR_OUTPUT))
                continue;
            FilterBase *next = &p->peer()->filter();
            // seen keeps a filter reached along several connections from being queued twice, and a
            // loop from repeating.
            if (seen.insert(next).second)
                queue.push_back(next);
        }
    }
    return E_NOINTERFACE;
}

// Connects out to the target's first free input pin; with nextOut it then hands back the target's
// first free output of media type type, so RenderStream can chain on from it.
HRESULT CaptureGraphBuilder::connectInto(PinBase *out, IBaseFilter *target, PinBase **nextOut, const GUID *type)
{
    FilterBase *t = filterOf(target);
    if (!t)
        return E_POINTER;
    // Membership can only be checked on a FilterGraph; any other graph object gives
    // VFW_E_NOT_IN_GRAPH.
    auto *graph = dynamic_cast<FilterGraph *>(graph_.get());
    if (!graph || !graph->contains(t))
        return VFW_E_NOT_IN_GRAPH;
    PinBase *in = findPinOf(t, PINDIR_INPUT, nullptr, nullptr, true);
    if (!in)
        return E_FAIL;
    const HRESULT hr = graph_->Connect(out, in);
    // A success code other than S_OK from Connect is reported as E_FAIL.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    if (nextOut) {
        *nextOut = findPinOf(t, PINDIR_OUTPUT, nullptr, type, true);
        if (!*nextOut)
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                          IBaseFilter *intermediate, IBaseFilter *sink)
{
    if (auto hr = injectedFailure("ICaptureGraphBuilder2::RenderStream"))
        return *hr;
    if (!source)
        return E_POINTER;
    // A builder with no graph makes one here, before source is checked against it.
    if (const HRESULT hr = ensureGraph(); FAILED(hr))
        return hr;
    auto *graph = dynamic_cast<FilterGraph *>(graph_.get());
    if (!graph)
        return E_UNEXPECTED;

    // source may be a pin or a filter: a pin must be a free output inside the graph, and a filter
    // gives its first free output of category and type.
    PinBase *out = pinOf(source);
    if (out) {
        if (out->direction() != PINDIR_OUTPUT || out->isConnected())
            return E_FAIL;
        if (!graph->contains(&out->filter()))
            return VFW_E_NOT_IN_GRAPH;
    } else {
        FilterBase *src = filterOf(source);
        if (!src)
            return E_POINTER;
        if (!graph->contains(src))
            return VFW_E_NOT_IN_GRAPH;
        out = findPinOf(src, PINDIR_OUTPUT, category, type, true);
        if (!out)
            return E_FAIL;
    }

    if (intermediate) {
        // out becomes the intermediate's output pin, so the sink or renderer is connected after
        // it.
        const HRESULT hr = connectInto(out, intermediate, &out, type);
        if (FAILED(hr))
            return hr;
    }
    if (sink)
        return connectInto(out, sink, nullptr, type);
    // Without a sink the graph renders from the last output pin.
    return graph->Render(out);
}

HRESULT CaptureGraphBuilder::FindPin(IUnknown *source, PIN_DIRECTION dir, const GUID *category,
                                     const GUID *type, BOOL unconnected, int index, IPin **pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    FilterBase *f = filterOf(source);
    if (!f)
        return E_POINTER;
    // Any nonzero BOOL counts as unconnected.
    PinBase *p = findPinOf(f, dir, category, type, unconnected != FALSE, index);
    if (!p)
        return E_FAIL;
    *pin = p;
    // The caller owns the reference added here.
    p->AddRef();
    return S_OK;
}

} // namespace dshow
