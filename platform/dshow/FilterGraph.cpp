// SPDX-License-Identifier: GPL-2.0-or-later
// The filter graph: membership, connections, running and the event queue.
#include "platform/dshow/FilterGraph.h"

#include "platform/dshow/Com.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/WindowMessages.h"

#include <chrono>
#include <cstdio>

namespace dshow {

FilterGraph::FilterGraph() = default;

// Filters are stopped first so no streaming thread runs, then unlinked, then told they left the
// graph so none keeps a pointer to it, and only then released. Queued events are taken out under
// the lock and freed outside it, releasing any references they carry.
FilterGraph::~FilterGraph()
{
    stopAll();
    for (Entry &e : filters_)
        e.filter->disconnectAll();
    for (Entry &e : filters_)
        e.filter->JoinFilterGraph(nullptr, nullptr);
    filters_.clear();
    std::deque<Event> left;
    {
        std::lock_guard lock(eventMutex_);
        left.swap(events_);
    }
    for (const Event &e : left)
        FreeEventParams(e.code, e.param1, e.param2);
}

IUnknown *FilterGraph::interfaceFor(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
        return static_cast<IGraphBuilder *>(this);
    if (iid == IID_IMediaControl)
        return static_cast<IMediaControl *>(this);
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
        return static_cast<IMediaEventEx *>(this);
    return nullptr;
}

// Wraps queryObject so tests can fail each of these interfaces separately, and routes IVideoWindow
// to a member filter.
HRESULT FilterGraph::QueryInterface(REFIID iid, void **out)
{
    const char *op = nullptr;
    if (iid == IID_IMediaControl)
        op = "IFilterGraph::QueryInterface(IMediaControl)";
    else if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent)
        op = "IFilterGraph::QueryInterface(IMediaEventEx)";
    else if (iid == IID_IVideoWindow)
        op = "IFilterGraph::QueryInterface(IVideoWindow)";
    if (op) {
        if (auto hr = injectedFailure(op)) {
            if (out)
                *out = nullptr;
            return *hr;
        }
    }
    if (iid == IID_IVideoWindow) {
        // The video window is the renderer's own: hand out the first renderer's.
        if (!out)
            return E_POINTER;
        // The first filter in insertion order that answers IVideoWindow wins.
        for (Entry &e : filters_)
            if (e.ref->QueryInterface(iid, out) == S_OK)
                return S_OK;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return queryObject(iid, out);
}

bool FilterGraph::contains(FilterBase *filter) const
{
    for (const Entry &e : filters_)
        if (e.filter == filter)
            return true;
    return false;
}

// QueryFilterInfo adds a reference to the graph, released at once to keep the count balanced.
bool FilterGraph::nameInUse(const std::u16string &name) const
{
    for (const Entry &e : filters_) {
        FILTER_INFO info;
        if (e.filter->QueryFilterInfo(&info) == S_OK) {
            if (info.pGraph)
                info.pGraph->Release();
            if (name == info.achName)
                return true;
        }
    }
    return false;
}

// Example: if "Video Renderer" is taken, " 0001" is tried, then " 0002", and so on; the loop ends
// only with a free name.
std::u16string FilterGraph::uniqueName(const std::u16string &base) const
{
    if (!nameInUse(base))
        return base;
    for (int i = 1;; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", i);
        std::u16string candidate = base;
        for (const char *c = suffix; *c; ++c)
            candidate.push_back(char16_t(*c));
        if (!nameInUse(candidate))
            return candidate;
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter *filter, LPCWSTR name)
{
    if (auto hr = injectedFailure("IFilterGraph::AddFilter"))
        return *hr;
    if (!filter)
        return E_POINTER;
    // Only this layer's filters can join; foreign ones get E_INVALIDARG.
    FilterBase *impl = filterOf(filter);
    if (!impl)
        return E_INVALIDARG;
    FILTER_INFO info;
    // A non-null pGraph means the filter already belongs to some graph; its counted reference is
    // released before refusing.
    if (impl->QueryFilterInfo(&info) == S_OK && info.pGraph) {
        info.pGraph->Release();
        return E_INVALIDARG; // already in a graph
    }
    HRESULT result = S_OK;
    // A null or empty name uses the filter's default name.
    std::u16string wanted = name && name[0] ? std::u16string(name) : impl->defaultName();
    const std::u16string chosen = uniqueName(wanted);
    // Only a name the caller chose reports VFW_S_DUPLICATE_NAME when changed; a renamed default
    // name still gives S_OK.
    if (chosen != wanted && name && name[0])
        result = VFW_S_DUPLICATE_NAME;
    // The entry keeps a counted reference plus the implementation pointer the graph works through.
    filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), impl});
    impl->JoinFilterGraph(this, chosen.c_str());
    // A filter joining a running graph stays stopped until the next Run, as elsewhere.
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter *filter)
{
    if (auto hr = injectedFailure("IFilterGraph::RemoveFilter"))
        return *hr;
    // A null or foreign filter maps to null, which matches no entry, so the result is
    // VFW_E_NOT_FOUND.
    FilterBase *impl = filterOf(filter);
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        if (it->filter != impl)
            continue;
        // A filter still running or paused is kept and reported, not forced to stop.
        if (impl->state() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        impl->disconnectAll();
        impl->JoinFilterGraph(nullptr, nullptr);
        // Erasing last lets the filter detach while our reference still keeps it alive.
        filters_.erase(it); // drops our reference, perhaps the last
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters **out)
{
    if (!out)
        return E_POINTER;
    // A snapshot: filters added or removed later do not change an enumerator already made.
    std::vector<ComPtr<IBaseFilter>> list;
    for (const Entry &e : filters_)
        list.push_back(e.ref);
    *out = makeCom<FilterEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter **filter)
{
    if (auto hr = injectedFailure("IFilterGraph::FindFilterByName")) {
        if (filter)
            *filter = nullptr;
        return *hr;
    }
    if (!name || !filter)
        return E_POINTER;
    for (const Entry &e : filters_) {
        FILTER_INFO info;
        if (e.filter->QueryFilterInfo(&info) != S_OK)
            continue;
        if (info.pGraph)
            info.pGraph->Release();
        // Exact, case-sensitive name match; the first match in insertion order is returned.
        if (std::u16string_view(info.achName) == std::u16string_view(name)) {
            *filter = e.ref;
            e.ref->AddRef();
            return S_OK;
        }
    }
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type)
{
    PinBase *o = pinOf(out);
    PinBase *i = pinOf(in);
    // Foreign or null pins are reported as E_POINTER.
    if (!o || !i)
        return E_POINTER;
    // Both filters must be members of this graph; directions and state are checked by Connect.
    if (!contains(&o->filter()) || !contains(&i->filter()))
        return VFW_E_NOT_IN_GRAPH;
    return o->Connect(in, type);
}

HRESULT FilterGraph::Reconnect(IPin *)
{
    return E_NOTIMPL;
}

HRESULT FilterGraph::Disconnect(IPin *pin)
{
    if (auto hr = injectedFailure("IFilterGraph::Disconnect"))
        return *hr;
    if (!pin)
        return E_POINTER;
    // The pin's own Disconnect requires both filters stopped and clears both ends.
    return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource()
{
    return S_OK;
}

HRESULT FilterGraph::Connect(IPin *out, IPin *in)
{
    // No converters are registered, so an intelligent connection is a direct one.
    return ConnectDirect(out, in, nullptr);
}

// Only an unconnected video output can be rendered: a renderer is made, added and linked through
// its first pin.
HRESULT FilterGraph::Render(IPin *out)
{
    PinBase *o = pinOf(out);
    if (!o)
        return E_POINTER;
    if (o->direction() != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (!contains(&o->filter()))
        return VFW_E_NOT_IN_GRAPH;
    if (o->isConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (o->majorType() != MEDIATYPE_Video)
        return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  renderer.putVoid());
    if (FAILED(hr))
        return hr;
    // A renamed renderer returns VFW_S_DUPLICATE_NAME, which is a success and goes on.
    hr = AddFilter(renderer, u"Video Renderer");
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> input;
    FilterBase *r = filterOf(renderer);
    if (r && !r->pins().empty())
        input = r->pins().front();
    // Any answer other than S_OK counts as failure; a non-failing code becomes
    // VFW_E_CANNOT_RENDER.
    hr = input ? o->Connect(input, nullptr) : E_FAIL;
    if (hr != S_OK) {
        // Removing the renderer leaves the graph as before; the local ComPtr then drops its last
        // reference.
        RemoveFilter(renderer);
        return FAILED(hr) ? hr : VFW_E_CANNOT_RENDER;
    }
    return S_OK;
}

void FilterGraph::stopAll()
{
    // Sources first: once their threads have ended nothing moves downstream.
    for (Entry &e : filters_)
        if (e.filter->isSource())
            e.filter->Stop();
    for (Entry &e : filters_)
        if (!e.filter->isSource())
            e.filter->Stop();
    // The graph is marked Stopped whatever each filter's Stop returned.
    state_ = State_Stopped;
}

HRESULT FilterGraph::Run()
{
    if (auto hr = injectedFailure("IMediaControl::Run"))
        return *hr;
    if (state_ == State_Running)
        return S_OK;
    // Downstream filters run first so they are ready when sources start producing; their results
    // are not checked.
    for (Entry &e : filters_)
        if (!e.filter->isSource())
            e.filter->Run(0);
    for (Entry &e : filters_) {
        if (!e.filter->isSource())
            continue;
        const HRESULT hr = e.filter->Run(0);
        // One failing source stops every filter, including sources already started, and the graph
        // stays in its earlier state.
        if (FAILED(hr)) {
            stopAll();
            return hr;
        }
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::Pause()
{
    if (auto hr = injectedFailure("IMediaControl::Pause"))
        return *hr;
    // Sources pause first, as in stopAll, so nothing new flows downstream.
    for (Entry &e : filters_)
        if (e.filter->isSource())
            e.filter->Pause();
    for (Entry &e : filters_)
        if (!e.filter->isSource())
            e.filter->Pause();
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    if (auto hr = injectedFailure("IMediaControl::Stop"))
        return *hr;
    stopAll();
    return S_OK;
}

HRESULT FilterGraph::StopWhenReady()
{
    // Stops at once rather than waiting for a ready state.
    return Stop();
}

HRESULT FilterGraph::GetState(LONG, OAFilterState *state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

void FilterGraph::notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    std::lock_guard lock(eventMutex_);
    events_.push_back(Event{code, param1, param2});
    // One message is posted per event unless bit 1 of the notify flags is set; waiters in GetEvent
    // are woken either way.
    if (notifyTarget_ && !(notifyFlags_ & 1))
        PostMessage(notifyTarget_, UINT(notifyMsg_), 0, notifyInstance_);
    eventArrived_.notify_all();
}

HRESULT FilterGraph::GetEvent(LONG *code, LONG_PTR *param1, LONG_PTR *param2, LONG timeout_ms)
{
    if (auto hr = injectedFailure("IMediaEvent::GetEvent"))
        return *hr;
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(eventMutex_);
    // Timeout 0 never waits; INFINITE waits until an event arrives; otherwise up to timeout_ms,
    // and the predicate guards against spurious wakeups.
    if (events_.empty() && timeout_ms != 0) {
        if (timeout_ms == INFINITE)
            eventArrived_.wait(lock, [this] { return !events_.empty(); });
        else
            eventArrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [this] { return !events_.empty(); });
    }
    // An empty queue after waiting gives E_ABORT with all outputs zeroed.
    if (events_.empty()) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    // Events leave in the order they were queued.
    const Event e = events_.front();
    events_.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR)
{
    // Only EC_DEVICE_LOST carries a counted reference in param1; other codes have nothing to free.
    if (code == EC_DEVICE_LOST && param1)
        reinterpret_cast<IUnknown *>(param1)->Release();
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG timeout_ms, LONG *code)
{
    if (!code)
        return E_POINTER;
    LONG_PTR p1, p2;
    // Every GetEvent gets the full timeout anew, so the total wait can exceed timeout_ms; other
    // events are freed and discarded along the way.
    for (;;) {
        const HRESULT hr = GetEvent(code, &p1, &p2, timeout_ms);
        if (hr != S_OK) {
            *code = 0;
            return hr;
        }
        FreeEventParams(*code, p1, p2);
        if (*code == EC_COMPLETE || *code == EC_ERRORABORT || *code == EC_USERABORT)
            return S_OK;
    }
}

HRESULT FilterGraph::CancelDefaultHandling(LONG)
{
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG)
{
    return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(QObject *target, LONG msg, LONG_PTR instance)
{
    if (auto hr = injectedFailure("IMediaEventEx::SetNotifyWindow"))
        return *hr;
    std::lock_guard lock(eventMutex_);
    notifyTarget_ = target;
    notifyMsg_ = msg;
    notifyInstance_ = instance;
    // Events queued before a target was set are announced now, so none waits unseen.
    if (target && !(notifyFlags_ & 1))
        for (std::size_t i = 0; i < events_.size(); ++i)
            PostMessage(target, UINT(msg), 0, instance);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags)
{
    std::lock_guard lock(eventMutex_);
    // Only bit 1 is read elsewhere; it stops messages from being posted.
    notifyFlags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG *flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard lock(eventMutex_);
    *flags = notifyFlags_;
    return S_OK;
}

} // namespace dshow
