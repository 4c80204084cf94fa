// SPDX-License-Identifier: GPL-2.0-or-later
// The filter graph: holds filters, connects pins, runs and stops them, queues their events.
#pragma once

#include "platform/dshow/FilterBase.h"
#include "platform/dshow/GraphControl.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace dshow {

// Combines the builder, media-control and event interfaces in one reference-counted object, and
// takes filters' events through GraphEventSink. Each QueryInterface result shares this one
// object's reference count.
class FilterGraph final : public RefCounted,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public GraphEventSink
{
public:
    FilterGraph();

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override { return addRefObject(); }
    ULONG Release() override { return releaseObject(); }

    // IFilterGraph, IGraphBuilder
    HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter *filter) override;
    HRESULT EnumFilters(IEnumFilters **out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) override;
    HRESULT ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type) override;
    HRESULT Reconnect(IPin *pin) override;
    HRESULT Disconnect(IPin *pin) override;
    HRESULT SetDefaultSyncSource() override;
    HRESULT Connect(IPin *out, IPin *in) override;
    HRESULT Render(IPin *out) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT StopWhenReady() override;
    HRESULT GetState(LONG timeout_ms, OAFilterState *state) override;

    // IMediaEvent, IMediaEventEx
    HRESULT GetEvent(LONG *code, LONG_PTR *param1, LONG_PTR *param2, LONG timeout_ms) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT WaitForCompletion(LONG timeout_ms, LONG *code) override;
    HRESULT CancelDefaultHandling(LONG code) override;
    HRESULT RestoreDefaultHandling(LONG code) override;
    HRESULT SetNotifyWindow(QObject *target, LONG msg, LONG_PTR instance) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG *flags) override;

    // GraphEventSink: any thread.
    void notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // Takes a FilterBase pointer rather than a COM interface, so it can be matched against
    // Entry::filter without a QueryInterface.
    bool contains(FilterBase *filter) const;

protected:
    // Protected, so the graph is destroyed only through Release when the last reference goes,
    // never by delete from outside.
    ~FilterGraph() override;
    IUnknown *interfaceFor(REFIID iid) override;

private:
    // ref holds the graph's reference to a filter that was added. filter is a raw pointer and
    // holds no reference of its own.
    struct Entry
    {
        ComPtr<IBaseFilter> ref;
        FilterBase *filter;
    };
    struct Event
    {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // Used when AddFilter gives a name, so that a name already in use gets a numbered suffix and
    // AddFilter returns VFW_S_DUPLICATE_NAME.
    bool nameInUse(const std::u16string &name) const;
    std::u16string uniqueName(const std::u16string &base) const;
    void stopAll();

    std::vector<Entry> filters_; // GUI thread only
    // Starts stopped. RemoveFilter and pin disconnection report VFW_E_NOT_STOPPED while the graph
    // runs.
    FILTER_STATE state_ = State_Stopped;

    std::mutex eventMutex_; // guards events_, notifyTarget_, notifyMsg_, notifyInstance_, notifyFlags_
    // A std::condition_variable works only with a std::mutex, so this waits under eventMutex_, the
    // lock that guards events_.
    std::condition_variable eventArrived_;
    // Oldest event at the front, because GetEvent hands out the oldest first. notifyEvent can push
    // from any thread.
    std::deque<Event> events_;
    // A raw pointer, not a QPointer, so nothing clears it if the target is destroyed. The target
    // must outlive the running graph or be unset first.
    QObject *notifyTarget_ = nullptr;
    LONG notifyMsg_ = 0;
    LONG_PTR notifyInstance_ = 0;
    // A value of 1 stops the posted notices, but events are still queued.
    LONG notifyFlags_ = 0;
};

} // namespace dshow
