// SPDX-License-Identifier: GPL-2.0-or-later
// The shell stand-ins' log category, venulux.shell: files replaced, trash, programs started.
#pragma once

#include <QLoggingCategory>

namespace shell {
Q_DECLARE_LOGGING_CATEGORY(lcShell)
} // namespace shell
