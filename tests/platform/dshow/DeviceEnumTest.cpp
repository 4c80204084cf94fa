// SPDX-License-Identifier: GPL-2.0-or-later
// Device categories, monikers, property bags and the registry of classes.
#include "platform/dshow/DShow.h"
#include "tests/platform/dshow/DShowTestSupport.h"
#include "tests/platform/dshow/SimulatedCamera.h"

#include <gtest/gtest.h>

using dshow::ComPtr;
using testsupport::findVideoDevice;
using testsupport::readProperty;

namespace {

ComPtr<ICreateDevEnum> deviceEnumerator()
{
    ComPtr<ICreateDevEnum> e;
    // A creation failure is recorded as a non-fatal expectation, and the pointer is returned as it
    // stands.
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, e.putVoid()), S_OK);
    return e;
}

} // namespace

TEST(DeviceEnum, VirtualMachineIsListedWithItsNameAndUsbPath)
{
    ComPtr<IMoniker> m = findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(m);
    // The optional compares equal only when the property was read and matches.
    EXPECT_EQ(readProperty(m, u"FriendlyName"), std::string("TAVO USB Capture"));
    const auto path = readProperty(m, u"DevicePath");
    ASSERT_TRUE(path);
    EXPECT_NE(path->find("vid_055f"), std::string::npos);
    EXPECT_NE(path->find("pid_c211"), std::string::npos);
    // rfind starting at position 0 can only match at the start, so this checks the prefix of the
    // path.
    EXPECT_EQ(path->rfind("\\\\?\\usb#", 0), 0u);

    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()), S_OK);
    VARIANT v;
    VariantInit(&v);
    // An unknown property name gives E_INVALIDARG.
    EXPECT_EQ(bag->Read(u"NoSuchProperty", &v, nullptr), E_INVALIDARG);
    // A type already set in the variant is honoured: asking for a 4-byte integer where the
    // property is a string gives DISP_E_TYPEMISMATCH.
    v.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"FriendlyName", &v, nullptr), DISP_E_TYPEMISMATCH);
}

TEST(DeviceEnum, CategoriesWithoutDevicesAnswerFalseAndNoEnumerator)
{
    // These categories have no devices here. CreateClassEnumerator answers S_FALSE and leaves the
    // output null rather than handing back an empty enumerator.
    static const GUID *const empty[] = {&CLSID_AudioInputDeviceCategory, &CLSID_VideoCompressorCategory,
                                        &CLSID_AudioCompressorCategory, &CLSID_AudioRendererCategory};
    ComPtr<ICreateDevEnum> e = deviceEnumerator();
    for (const GUID *category : empty) {
        ComPtr<IEnumMoniker> list;
        EXPECT_EQ(e->CreateClassEnumerator(*category, list.put(), 0), S_FALSE) << dshow::guidToString(*category);
        EXPECT_FALSE(list);
    }
}

TEST(DeviceEnum, NoVideoDeviceAtAllAnswersFalse)
{
    testsupport::SimulatedEnvironment env; // only the simulated camera, virtual machine off
    env.camera().pullOut();                // and that one cannot be opened
    ComPtr<IEnumMoniker> list;
    // With the only camera unopenable and the virtual machine off, the video category behaves like
    // the empty categories above.
    EXPECT_EQ(deviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_FALSE);
    EXPECT_FALSE(list);
}

TEST(DeviceEnum, V4l2CameraFoundThroughSysfsWithWindowsStylePath)
{
    testsupport::SimulatedEnvironment env;
    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(deviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_OK);
    ComPtr<IMoniker> m;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    while (list->Next(1, m.put(), nullptr) == S_OK) {
        names.push_back(readProperty(m, u"FriendlyName").value_or("?"));
        paths.push_back(readProperty(m, u"DevicePath").value_or("?"));
    }
    // The metadata node of the same camera is not a capture device.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "USB Camera");
    EXPECT_EQ(paths[0], "\\\\?\\usb#vid_055f&pid_c211#1-2#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    // Enumerating must leave no descriptor of the camera open.
    EXPECT_EQ(env.camera().openDescriptors(), 0);
}

TEST(DeviceEnum, MonikerEnumeratorCountsAndEnds)
{
    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(deviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_OK);
    ULONG n = 0;
    ComPtr<IMoniker> m;
    while (list->Next(1, m.put(), nullptr) == S_OK)
        ++n;
    EXPECT_GE(n, 1u);
    EXPECT_FALSE(m); // the failing Next leaves nothing behind
    EXPECT_EQ(list->Reset(), S_OK);
    ULONG fetched = 99;
    IMoniker *many[8] = {};
    // With fewer than 8 devices, Next fills n slots and reports S_FALSE for the shortfall. It
    // reports S_OK only when all 8 requested come back.
    EXPECT_EQ(list->Next(8, many, &fetched), n == 8 ? S_OK : S_FALSE);
    EXPECT_EQ(fetched, n);
    // The raw pointers from Next each carry a reference, so they are released by hand here.
    for (ULONG i = 0; i < fetched; ++i)
        many[i]->Release();
}

TEST(DeviceEnum, BindingAGoneDeviceFails)
{
    ComPtr<IMoniker> m = findVideoDevice(dshow::virtualcam::kFriendlyName);
    ASSERT_TRUE(m);
    // A moniker made while the device was present stays usable. Binding fails with not-connected
    // while the device is gone, the device drops out of enumeration, and binding works again once
    // it is back.
    dshow::virtualcam::setPresent(false);
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.putVoid()), HRESULT_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(f);
    EXPECT_FALSE(findVideoDevice(dshow::virtualcam::kFriendlyName));
    dshow::virtualcam::setPresent(true);
    EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.putVoid()), S_OK);
}

TEST(ClassRegistry, ClassesThisMachineLacksAreNotRegistered)
{
    static const struct
    {
        const GUID *clsid;
        HRESULT expected;
    } cases[] = {
        {&CLSID_DVVideoCodec, REGDB_E_CLASSNOTREG}, {&CLSID_DVSplitter, REGDB_E_CLASSNOTREG},
        {&CLSID_AviDest, REGDB_E_CLASSNOTREG},      {&CLSID_FileWriter, REGDB_E_CLASSNOTREG},
        {&CLSID_NullRenderer, REGDB_E_CLASSNOTREG}, {&CLSID_SmartTee, S_OK},
        {&CLSID_InfTee, S_OK},                      {&CLSID_SampleGrabber, S_OK},
        {&CLSID_VideoRenderer, S_OK},
    };
    for (const auto &c : cases) {
        // The output is preset to a non-null value so the branch below shows whether the call set
        // it. A failed creation must leave null, and a success leaves a filter to release.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC, IID_IBaseFilter, &out), c.expected)
            << dshow::guidToString(*c.clsid);
        if (out)
            static_cast<IBaseFilter *>(out)->Release();
        else
            EXPECT_NE(c.expected, S_OK);
    }
}

TEST(ClassRegistry, WrongInterfaceAndAggregationAreRefused)
{
    void *out = reinterpret_cast<void *>(1);
    // The Smart Tee class exists but does not offer ISampleGrabber, and the refusal nulls the
    // output.
    EXPECT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC, IID_ISampleGrabber, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ComPtr<IUnknown> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IUnknown, outer.putVoid()), S_OK);
    // A non-null outer unknown asks for aggregation, which the Smart Tee refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_SmartTee, outer, CLSCTX_INPROC, IID_IBaseFilter, &out), CLASS_E_NOAGGREGATION);
}
