// SPDX-License-Identifier: GPL-2.0-or-later
// The adjustable settings of a camera (brightness, exposure, focus ...) and the interface that offers them.
#pragma once

#include "platform/dshow/Guids.h"
#include "platform/dshow/Unknown.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dshow {

// A camera refuses a value: while its automatic switch is on (EACCES), a value or control it
// does not take (EINVAL, ERANGE), or it is busy (EBUSY).
inline constexpr HRESULT E_ACCESSDENIED = hresultOf(0x80070005u);
inline constexpr HRESULT HRESULT_CONTROL_BUSY = hresultOf(0x800700AAu); // ERROR_BUSY

// One setting as the camera describes it.
struct CameraControl
{
    enum class Type { Integer, Boolean, Menu, Button };

    std::uint32_t id = 0; // the V4L2 control id, stable across starts and cameras
    std::string name;     // UTF-8, as the camera names it
    Type type = Type::Integer;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    bool inactive = false; // has no effect now, as while its automatic switch is on
    bool readOnly = false;
    std::vector<std::pair<std::int32_t, std::string>> menu; // value and name of each choice
};

// Maps the errno of a refused control call to the HRESULT the interface returns.
HRESULT hresultOfControlErrno(int err);

} // namespace dshow

// On a capture filter whose camera has settings. Calls come from the GUI thread, also while the
// filter streams.
inline constexpr GUID IID_IVideoControls{0x4D031BF2, 0xBD62, 0x417E, {0x90, 0xB2, 0xC2, 0x49, 0x1B, 0x53, 0xEC, 0x82}};

struct IVideoControls : IUnknown
{
    // Every setting the camera lists now, with its current flags.
    // HRESULT_DEVICE_NOT_CONNECTED when the camera has gone.
    virtual HRESULT GetControls(std::vector<dshow::CameraControl> *controls) = 0;
    // E_ACCESSDENIED, E_INVALIDARG, HRESULT_CONTROL_BUSY or HRESULT_DEVICE_NOT_CONNECTED when refused.
    virtual HRESULT GetControl(ULONG id, LONG *value) = 0;
    virtual HRESULT SetControl(ULONG id, LONG value) = 0;
};
