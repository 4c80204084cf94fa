// SPDX-License-Identifier: GPL-2.0-or-later
// Pins, connections and filter states shared by the layer's filters.
#include "platform/dshow/FilterBase.h"

#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FailureInjection.h"

#include <cstring>

namespace dshow {

// Returns a terminated copy in task memory that the caller frees with CoTaskMemFree, or null when
// allocation fails.
OLECHAR *taskString(const std::u16string &text)
{
    auto *s = static_cast<OLECHAR *>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!s)
        return nullptr;
    std::memcpy(s, text.data(), text.size() * sizeof(OLECHAR));
    s[text.size()] = 0;
    return s;
}

namespace {

// A partly filled type matches when each of its non-null GUIDs agrees.
bool partialMatch(const AM_MEDIA_TYPE &want, const AM_MEDIA_TYPE &have)
{
    // A GUID_NULL field acts as a wildcard: want {Video, null, null} matches every video type; the
    // format block is never compared.
    return (want.majortype == GUID_NULL || want.majortype == have.majortype)
           && (want.subtype == GUID_NULL || want.subtype == have.subtype)
           && (want.formattype == GUID_NULL || want.formattype == have.formattype);
}

bool complete(const AM_MEDIA_TYPE &mt)
{
    // Only a type with all three GUIDs and a format block is tried as given by Connect; anything
    // less is treated as a filter over offered types.
    return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL && mt.pbFormat;
}

} // namespace

// ---- PinBase ----

PinBase::PinBase(FilterBase &filter, PIN_DIRECTION dir, std::u16string name, const GUID &category)
    : filter_(filter), dir_(dir), name_(std::move(name)), category_(category)
{
}

PinBase::~PinBase() = default;

// The AddRef on the returned interface goes to the filter's shared count, since the pin has no
// count of its own.
HRESULT PinBase::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    IUnknown *u = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin)
        u = static_cast<IPin *>(this);
    else
        u = extraInterface(iid);
    if (!u) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    u->AddRef();
    *out = u;
    return S_OK;
}

// Holding any pin keeps its filter, and so the pin itself, alive.
ULONG PinBase::AddRef()
{
    return filter_.addRefObject();
}

ULONG PinBase::Release()
{
    return filter_.releaseObject();
}

bool PinBase::filterStopped() const
{
    return filter_.state() == State_Stopped;
}

GUID PinBase::majorType() const
{
    // Connected pins report the agreed type; an unconnected output reports its best offered type,
    // and an input reports GUID_NULL.
    if (peer_)
        return type_->majortype;
    if (dir_ == PINDIR_OUTPUT) {
        const auto offered = offeredTypes();
        if (!offered.empty())
            return offered.front()->majortype;
    }
    return GUID_NULL;
}

void PinBase::setConnection(PinBase *peer, const AM_MEDIA_TYPE &type)
{
    peer_ = peer;
    type_ = OwnedMediaType(type);
}

HRESULT PinBase::Connect(IPin *receiver, const AM_MEDIA_TYPE *type)
{
    if (!receiver)
        return E_POINTER;
    if (dir_ != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (!filterStopped())
        return VFW_E_NOT_STOPPED;
    // Only pins of this layer are recognised, so a foreign receiver yields E_INVALIDARG.
    PinBase *in = pinOf(receiver);
    if (!in)
        return E_INVALIDARG;
    if (in->direction() != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (const HRESULT ready = readyToConnect(); ready != S_OK)
        return ready;

    std::vector<OwnedMediaType> candidates;
    // Example: type {Video, null, null} is incomplete, so every offered type is tried and the
    // partial match below skips the non-video ones; a null type tries them all.
    if (type && complete(*type))
        candidates.emplace_back(*type);
    else
        candidates = offeredTypes();
    for (const OwnedMediaType &candidate : candidates) {
        if (type && !partialMatch(*type, candidate.get()))
            continue;
        if (!accepts(candidate.get()))
            continue;
        // The receiver records the connection first; this side records it only on S_OK, and any
        // other answer moves on to the next candidate.
        if (in->ReceiveConnection(this, &candidate.get()) == S_OK) {
            setConnection(in, candidate.get());
            connected();
            return S_OK;
        }
    }
    // Also returned when the output offers no types at all.
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    if (dir_ != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (!filterStopped())
        return VFW_E_NOT_STOPPED;
    PinBase *out = pinOf(connector);
    if (!out)
        return E_INVALIDARG;
    if (!accepts(*type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    setConnection(out, *type);
    connected();
    return S_OK;
}

// This side is cleared first, and the peer only if it still points back, so a one-sided link on
// the peer is left alone; each cleared side gets its disconnected hook. Stopped filters are the
// caller's duty here.
void PinBase::breakConnection()
{
    PinBase *p = peer_;
    if (!p)
        return;
    peer_ = nullptr;
    type_.clear();
    disconnected();
    if (p->peer_ == this) {
        p->peer_ = nullptr;
        p->type_.clear();
        p->disconnected();
    }
}

HRESULT PinBase::Disconnect()
{
    // Both filters must be stopped because breakConnection clears the peer's side too; an
    // unconnected pin answers S_FALSE.
    if (!filterStopped() || (peer_ && !peer_->filterStopped()))
        return VFW_E_NOT_STOPPED;
    if (!peer_)
        return S_FALSE;
    breakConnection();
    return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin **pin)
{
    // The injected result is checked before the null test, so it wins even for a null out-pointer.
    if (auto hr = injectedFailure("IPin::ConnectedTo")) {
        if (pin)
            *pin = nullptr;
        return *hr;
    }
    if (!pin)
        return E_POINTER;
    if (!peer_) {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    *pin = peer_;
    peer_->AddRef();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    if (!peer_) {
        // Zeroing leaves no format pointer for the caller to free by mistake.
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    // A deep copy including the format block, which the caller frees.
    return CopyMediaType(type, &type_.get());
}

HRESULT PinBase::QueryPinInfo(PIN_INFO *info)
{
    if (auto hr = injectedFailure("IPin::QueryPinInfo"))
        return *hr;
    if (!info)
        return E_POINTER;
    // The filter pointer is counted; the caller must release pFilter.
    info->pFilter = &filter_;
    filter_.addRefObject();
    info->dir = dir_;
    copyName(info->achName, MAX_PIN_NAME, name_);
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION *dir)
{
    if (!dir)
        return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT PinBase::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    *id = taskString(name_);
    // The pin's name doubles as its id, and FindPin compares ids against the same name.
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT PinBase::QueryAccept(const AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    return accepts(*type) ? S_OK : S_FALSE;
}

// Outputs list a snapshot of their offered types taken now; inputs always list nothing.
HRESULT PinBase::EnumMediaTypes(IEnumMediaTypes **out)
{
    if (!out)
        return E_POINTER;
    *out = makeCom<MediaTypeEnumerator>(dir_ == PINDIR_OUTPUT ? offeredTypes() : std::vector<OwnedMediaType>{})
               .detach();
    return S_OK;
}

// ---- FilterBase ----

FilterBase::FilterBase(const CLSID &clsid, std::u16string defaultName)
    : clsid_(clsid), defaultName_(std::move(defaultName)), name_(defaultName_)
{
}

// Breaking connections here leaves no peer pointing at pins about to be freed.
FilterBase::~FilterBase()
{
    disconnectAll();
}

IUnknown *FilterBase::interfaceFor(REFIID iid)
{
    // IMediaFilter and IPersist are bases of IBaseFilter, so one pointer serves all four.
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return static_cast<IBaseFilter *>(this);
    return nullptr;
}

// The filter owns its pins; the returned pointer lives as long as the filter.
PinBase *FilterBase::addPin(std::unique_ptr<PinBase> pin)
{
    pins_.push_back(std::move(pin));
    return pins_.back().get();
}

std::vector<PinBase *> FilterBase::pins() const
{
    std::vector<PinBase *> list;
    list.reserve(pins_.size());
    for (const auto &p : pins_)
        list.push_back(p.get());
    return list;
}

void FilterBase::disconnectAll()
{
    for (const auto &p : pins_)
        p->breakConnection();
}

bool FilterBase::notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // events_ is atomic because streaming threads read it while JoinFilterGraph may change it.
    GraphEventSink *sink = events_.load();
    if (!sink)
        return false;
    sink->notifyEvent(code, param1, param2);
    return true;
}

HRESULT FilterBase::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT FilterBase::Stop()
{
    // onStop runs only on a real change, so repeated Stop calls do nothing.
    if (state_ != State_Stopped) {
        onStop();
        state_ = State_Stopped;
    }
    return S_OK;
}

HRESULT FilterBase::Pause()
{
    // onPause runs only when leaving Running; from Stopped the state just becomes Paused with no
    // hook.
    if (state_ == State_Running)
        onPause();
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME)
{
    if (state_ == State_Running)
        return S_OK;
    // Pins may be read by the streaming thread from now on: mark the state first so that
    // connection changes are refused.
    const FILTER_STATE before = state_;
    state_ = State_Running;
    const HRESULT hr = onRun();
    // A failed onRun restores the previous state, so the filter stays Stopped or Paused as it was.
    if (FAILED(hr))
        state_ = before;
    return hr;
}

HRESULT FilterBase::GetState(DWORD, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT FilterBase::SetSyncSource(IReferenceClock *)
{
    return S_OK;
}

HRESULT FilterBase::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    *clock = nullptr;
    // No clock is ever held, so none is reported.
    return S_FALSE;
}

HRESULT FilterBase::EnumPins(IEnumPins **out)
{
    if (auto hr = injectedFailure("IBaseFilter::EnumPins")) {
        if (out)
            *out = nullptr;
        return *hr;
    }
    if (!out)
        return E_POINTER;
    std::vector<ComPtr<IPin>> list;
    for (const auto &p : pins_)
        list.emplace_back(p.get());
    *out = makeCom<PinEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT FilterBase::FindPin(LPCWSTR id, IPin **pin)
{
    if (!id || !pin)
        return E_POINTER;
    for (const auto &p : pins_) {
        // Exact, case-sensitive comparison of the pin name with the id.
        if (p->name() == id) {
            *pin = p.get();
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info)
        return E_POINTER;
    copyName(info->achName, MAX_FILTER_NAME, name_);
    // The graph pointer is held uncounted but handed out counted; the caller releases it.
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    graph_ = graph;
    // Only graphs that are GraphEventSinks receive events; with any other graph notifyEvent
    // returns false. A null name falls back to the default name.
    events_ = graph ? dynamic_cast<GraphEventSink *>(graph) : nullptr;
    name_ = name ? std::u16string(name) : defaultName_;
    return S_OK;
}

HRESULT FilterBase::QueryVendorInfo(LPWSTR *info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

FilterBase *filterOf(IUnknown *object)
{
    if (!object)
        return nullptr;
    ComPtr<IBaseFilter> f;
    // The ComPtr drops its reference on return, so the result relies on the caller's own
    // reference.
    if (object->QueryInterface(IID_IBaseFilter, f.putVoid()) != S_OK)
        return nullptr;
    return dynamic_cast<FilterBase *>(f.get()); // the caller's reference keeps it alive
}

PinBase *pinOf(IUnknown *object)
{
    if (!object)
        return nullptr;
    ComPtr<IPin> p;
    if (object->QueryInterface(IID_IPin, p.putVoid()) != S_OK)
        return nullptr;
    return dynamic_cast<PinBase *>(p.get());
}

// ---- MediaTypeEnumerator ----

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE **out, ULONG *fetched)
{
    // Each type is a fresh CreateMediaType copy the caller frees; on allocation failure the walk
    // stops without advancing past that type and returns S_FALSE with the count so far.
    if (!out || (count > 1 && !fetched))
        return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < types_.size()) {
        out[n] = CreateMediaType(&types_[pos_].get());
        if (!out[n])
            break;
        ++pos_;
        ++n;
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count)
{
    // Same clamping as the reference enumerators: pos_ never passes the end.
    const std::size_t left = types_.size() - pos_;
    pos_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Reset()
{
    pos_ = 0;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes **out)
{
    // The clone copies the types and the position and advances on its own.
    if (!out)
        return E_POINTER;
    *out = makeCom<MediaTypeEnumerator>(types_, pos_).detach();
    return S_OK;
}

IUnknown *MediaTypeEnumerator::interfaceFor(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes)
        return static_cast<IEnumMediaTypes *>(this);
    return nullptr;
}

} // namespace dshow
