// SPDX-License-Identifier: GPL-2.0-or-later
// Common ground of the layer's filters: pins, connections, states, pushing samples downstream.
#pragma once

#include "platform/dshow/ComObject.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/OwnedMediaType.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace dshow {

class FilterBase;

// One frame moving downstream on the streaming thread. data stays valid during the push only.
struct Sample
{
    BYTE *data = nullptr;
    std::size_t length = 0;
    REFERENCE_TIME start = 0; // 100-ns units since Run
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
};

// The graph's side that filters report events to; callable from any thread.
class GraphEventSink
{
public:
    virtual void notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~GraphEventSink() = default;
};

// A pin lives as long as its filter and shares the filter's reference count. Connections
// change only while the filter is stopped, so the streaming thread reads peer_ unlocked.
class PinBase : public IPin
{
public:
    PinBase(FilterBase &filter, PIN_DIRECTION dir, std::u16string name, const GUID &category = GUID_NULL);
    virtual ~PinBase();

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Connect(IPin *receiver, const AM_MEDIA_TYPE *type) override;
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin **pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT QueryPinInfo(PIN_INFO *info) override;
    HRESULT QueryDirection(PIN_DIRECTION *dir) override;
    HRESULT QueryId(LPWSTR *id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE *type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes **out) override;

    FilterBase &filter() const { return filter_; }
    PIN_DIRECTION direction() const { return dir_; }
    const std::u16string &name() const { return name_; }
    const GUID &category() const { return category_; }
    PinBase *peer() const { return peer_; }
    bool isConnected() const { return peer_ != nullptr; }
    const AM_MEDIA_TYPE &connectionType() const { return type_.get(); }
    // The major type this pin carries or would offer; GUID_NULL when it cannot tell yet.
    GUID majorType() const;

    // Breaks the connection on both ends (filters stopped).
    void breakConnection();
    // Output pins: hands the sample to the connected input (streaming thread).
    void deliver(Sample &sample)
    {
        if (PinBase *p = peer_)
            p->receive(sample);
    }

protected:
    // Whether this pin can carry type (input: receive it; output: send it).
    virtual bool accepts(const AM_MEDIA_TYPE &type) const = 0;
    // Output pins: the types to try, best first.
    virtual std::vector<OwnedMediaType> offeredTypes() const { return {}; }
    // Output pins: S_OK when a connection can be tried now (a tee output needs its input first).
    virtual HRESULT readyToConnect() const { return S_OK; }
    virtual void connected() {}
    virtual void disconnected() {}
    // Input pins: one sample on the streaming thread.
    virtual void receive(Sample &) {}
    // Further interfaces of the pin (IAMStreamConfig).
    virtual IUnknown *extraInterface(REFIID) { return nullptr; }

private:
    bool filterStopped() const;
    void setConnection(PinBase *peer, const AM_MEDIA_TYPE &type);

    FilterBase &filter_;
    const PIN_DIRECTION dir_;
    const std::u16string name_;
    const GUID category_;
    PinBase *peer_ = nullptr; // not counted: each end clears the other before it goes
    OwnedMediaType type_;
};

class FilterBase : public RefCounted, public IBaseFilter
{
public:
    DSHOW_COM_METHODS

    HRESULT GetClassID(CLSID *clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeout_ms, FILTER_STATE *state) override;
    HRESULT SetSyncSource(IReferenceClock *clock) override;
    HRESULT GetSyncSource(IReferenceClock **clock) override;
    HRESULT EnumPins(IEnumPins **out) override;
    HRESULT FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR *info) override;

    FILTER_STATE state() const { return state_; }
    // Sources start last and stop first.
    virtual bool isSource() const { return false; }
    const std::u16string &defaultName() const { return defaultName_; }
    std::vector<PinBase *> pins() const;
    void disconnectAll();

protected:
    FilterBase(const CLSID &clsid, std::u16string defaultName);
    ~FilterBase() override;

    IUnknown *interfaceFor(REFIID iid) override;
    PinBase *addPin(std::unique_ptr<PinBase> pin);

    // State changes; onRun may fail and leave the filter as it was.
    virtual HRESULT onRun() { return S_OK; }
    virtual void onPause() {}
    virtual void onStop() {}

    // Queues an event in the graph the filter is in (any thread); false (and nothing queued)
    // outside a graph.
    bool notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

private:
    const CLSID clsid_;
    const std::u16string defaultName_;
    std::u16string name_;
    std::vector<std::unique_ptr<PinBase>> pins_; // changes only while stopped
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IFilterGraph *graph_ = nullptr;          // not counted: the graph holds us
    std::atomic<GraphEventSink *> events_{nullptr};
};

// Our own filter behind an interface pointer; null for a foreign object.
FilterBase *filterOf(IUnknown *object);
// Our own pin behind an interface pointer; null for anything else.
PinBase *pinOf(IUnknown *object);

} // namespace dshow
