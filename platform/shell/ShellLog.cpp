// SPDX-License-Identifier: GPL-2.0-or-later
// The shell stand-ins' log category.
#include "platform/shell/ShellLog.h"

namespace shell {

// Info and warnings by default; QT_LOGGING_RULES="venulux.shell.debug=true" adds the lifecycle.
Q_LOGGING_CATEGORY(lcShell, "venulux.shell", QtInfoMsg)

} // namespace shell
