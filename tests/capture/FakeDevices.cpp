// SPDX-License-Identifier: GPL-2.0-or-later
// A small stand-in device enumerator for catalogue tests.
#include "FakeDevices.h"

#include <atomic>
#include <memory>

namespace fakedev {
namespace {

// Reference counting shared by the fakes below.
template <class Interface, class Derived>
class Counted : public Interface
{
public:
    // Only IUnknown and the interface the derived class names in kIid are answered, and each
    // success adds a reference that the caller then owns. Any other id clears *out and returns
    // E_NOINTERFACE. A null out returns E_POINTER before anything is touched.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == Derived::kIid) {
            *out = static_cast<Interface *>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count starts at 1, so whoever calls new owns the first reference. The Release that
        // brings it to zero deletes through the Derived type.
        const ULONG left = --refs_;
        if (left == 0)
            delete static_cast<Derived *>(this);
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    // Atomic, so AddRef and Release from different threads cannot lose a count.
    std::atomic<ULONG> refs_{1};
};

class Bag : public Counted<IPropertyBag, Bag>
{
public:
    static constexpr const GUID &kIid = IID_IPropertyBag;
    explicit Bag(Device d) : device_(std::move(d)) {}

    // Only FriendlyName and DevicePath are known. An unknown name, or a friendly name held as
    // nullopt, returns E_INVALIDARG and leaves var untouched. On success var holds a new BSTR from
    // SysAllocString, which the caller frees.
    HRESULT Read(LPCOLESTR name, VARIANT *var, IErrorLog *) override
    {
        const std::string key = dshow::toUtf8(name);
        std::optional<std::string> value;
        if (key == "FriendlyName")
            value = device_.friendlyName;
        else if (key == "DevicePath")
            value = device_.devicePath;
        if (!value)
            return E_INVALIDARG;
        const std::u16string wide = dshow::fromUtf8(*value);
        var->vt = VT_BSTR;
        var->bstrVal = SysAllocString(wide.c_str());
        return S_OK;
    }
    HRESULT Write(LPCOLESTR, VARIANT *) override { return E_NOTIMPL; }

private:
    Device device_;
};

class Moniker : public Counted<IMoniker, Moniker>
{
public:
    static constexpr const GUID &kIid = IID_IMoniker;
    explicit Moniker(Device d) : device_(std::move(d)) {}

    HRESULT BindToObject(IBindCtx *, IMoniker *, REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Only IPropertyBag is served. It is a new Bag with its own copy of the device, and its
    // starting reference goes to the caller.
    HRESULT BindToStorage(IBindCtx *, IMoniker *, REFIID iid, void **out) override
    {
        if (!(iid == IID_IPropertyBag)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IPropertyBag *>(new Bag(device_));
        return S_OK;
    }
    HRESULT GetDisplayName(IBindCtx *, IMoniker *, LPOLESTR *name) override
    {
        *name = nullptr;
        return E_NOTIMPL;
    }
    const Device &device() const { return device_; }

private:
    Device device_;
};

class EnumMoniker : public Counted<IEnumMoniker, EnumMoniker>
{
public:
    static constexpr const GUID &kIid = IID_IEnumMoniker;
    explicit EnumMoniker(std::vector<Device> d) : devices_(std::move(d)) {}

    // Each remaining device, up to count, becomes a new Moniker that the caller owns. For example,
    // 3 devices and count 5 give fetched 3 and S_FALSE.
    HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) override
    {
        ULONG n = 0;
        while (n < count && pos_ < devices_.size())
            monikers[n++] = new Moniker(devices_[pos_++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // pos_ may pass the end. Next then yields nothing, and S_FALSE reports the overrun.
        pos_ += count;
        return pos_ <= devices_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker **out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<Device> devices_;
    std::size_t pos_ = 0;
};

class DevEnum : public Counted<ICreateDevEnum, DevEnum>
{
public:
    static constexpr const GUID &kIid = IID_ICreateDevEnum;
    explicit DevEnum(std::vector<Device> d) : devices_(std::move(d)) {}

    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD) override
    {
        *out = nullptr;
        // Any other category, or an empty device list, returns S_FALSE with a null enumerator, as
        // for an empty category.
        if (!(category == CLSID_VideoInputDeviceCategory) || devices_.empty())
            return S_FALSE;
        *out = new EnumMoniker(devices_);
        return S_OK;
    }

private:
    std::vector<Device> devices_;
};

} // namespace

dshow::ComPtr<ICreateDevEnum> makeEnumerator(const std::vector<Device> &devices)
{
    return dshow::ComPtr<ICreateDevEnum>::attach(new DevEnum(devices));
}

// Valid only for monikers made by makeEnumerator, because the cast is unchecked.
std::string pathOf(IMoniker *moniker)
{
    return static_cast<Moniker *>(moniker)->device().devicePath;
}

} // namespace fakedev
