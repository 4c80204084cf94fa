// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual capture machine: its identity, switches for tests and reading back its frame stamp.
#pragma once

#include "platform/dshow/Types.h"

#include <QImage>

#include <cstdint>
#include <optional>

// The virtual capture machine is listed among the video input devices when the environment
// variable VENULUX_VIRTUAL_CAMERA is "1" (after the V4L2 cameras). It carries the capture
// machine's USB identifiers and offers RGB24 modes: 320x240 at 30 fps (its current mode when
// bound), 640x480 at 30 fps, 800x600 at 20 fps and 1280x720 at 10 fps; each also allows slower
// rates down to 5 fps. It draws capillary loops with cells flowing through them.
//
// Frame stamp: the frame number (0 for the first frame after Run, +1 per frame) as 32 bits,
// most significant first, in 32 cells of 4x4 pixels along the top edge of the upright
// picture starting at its top-left corner: white (255,255,255) for 1, black for 0. It survives
// JPEG compression; read it with readFrameStamp.
namespace dshow::virtualcam {

inline constexpr char kFriendlyName[] = "TAVO USB Capture";
inline constexpr char kDevicePath[] =
    "\\\\?\\usb#vid_055f&pid_c211#venulux-virtual#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

inline constexpr int kStampCell = 4;
inline constexpr int kStampBits = 32;

// VENULUX_VIRTUAL_CAMERA=1 in the environment.
bool enabled();

// Pulls the machine out (false) or plugs it back in (true). Pulling it out while it streams
// queues EC_DEVICE_LOST once in its graph; while out it is not listed, cannot be bound and a
// filter bound before cannot run (HRESULT_DEVICE_NOT_CONNECTED). Plugged in at start.
void setPresent(bool present);
bool present();

// Stops the frames while the machine stays plugged in, as a camera whose stream hangs does.
// UntilResumed: nothing comes until setStall(None). UntilRestarted: nothing comes from the
// running stream; the next start (a stream started anew) delivers again. None at start.
enum class Stall { None, UntilResumed, UntilRestarted };
void setStall(Stall stall);
Stall stall();
// Sends every n-th frame (frames 0, n, 2n, ... by their stamp) cut short, as a camera whose
// Motion-JPEG frames lose their end on a busy link; 0 (at start) sends whole frames. While it is
// set every frame travels as Motion-JPEG: encoded, cut short when its turn comes, and decoded
// the way a camera's frames are, so that a cut one is dropped there.
void setCutShort(int everyNth);
int cutShort();

// Streams started so far (successful starts of any filter of the machine).
int starts();
// Called by the machine's device at each successful start.
void streamStarted();

// The stamp of an upright picture (any format QImage can read pixels from); nullopt when the
// picture is smaller than the stamp or a cell is neither dark nor light.
std::optional<std::uint32_t> readFrameStamp(const QImage &upright);
// The stamp of a bottom-up 24-bit DIB frame (rows padded to 4 bytes) as the grabber passes it.
std::optional<std::uint32_t> readFrameStampDib(const BYTE *bits, LONG width, LONG height);

} // namespace dshow::virtualcam
