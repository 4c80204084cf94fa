// SPDX-License-Identifier: GPL-2.0-or-later
// The workstation's capture set-up: find the Tavo capture machine and apply the fixed configuration.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

class TVideoCapture;
struct ICreateDevEnum;

// "FriendlyName" (UTF-8) of the last video input device FindCaptureMachine looked at; after a
// successful search, the capture machine's.
extern std::string CaptureMachineName;

// True when a video input device's path names the capture machine: "vid_055f" with
// "pid_c211" or "pid_c212", lower case, anywhere in the path.
bool FindCaptureMachine();

// Finds the machine and applies one RGB24 640 x 480 stream, previewed in the component, frames
// grabbed as bitmaps, no audio, no file capture. Without a machine: the sNoCaptureMachine box
// and false; otherwise true, also when the graph could not be built (it has shown its box).
bool ConfigureCapture(TVideoCapture *component);

// The camera settings the operator chose, remembered per camera in the settings store under
// "software\tavo\vx\Camera\<device key>" (TVideoCapture::DeviceKey), one integer value per
// control named by its id in eight hex digits.
namespace camerasettings {

QString storeKey(const std::string &deviceKey);

// Remembers one value for the component's device; false when the store could not be written.
bool remember(TVideoCapture *component, std::uint32_t id, std::int32_t value);
// Forgets every value of the component's device.
void forget(TVideoCapture *component);

// Sets the remembered values on the component's device, automatic switches first so that the
// values they govern are taken. Returns how many values the device refused (they stay
// remembered); 0 when nothing is remembered or there is no device.
int applyRemembered(TVideoCapture *component);

} // namespace camerasettings

namespace capturesetup {

// FindCaptureMachine over a given device enumerator.
bool findCaptureMachineIn(ICreateDevEnum *devEnum);

// Whether a device path names the capture machine.
bool isCaptureMachinePath(const std::string &devicePath);

} // namespace capturesetup
