// SPDX-License-Identifier: GPL-2.0-or-later
// Starting another program without waiting for it.
#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// Starts the program file directly, never through a shell, so that spaces or shell characters
// in its path are only part of the name. Returns false when it could not be started.
bool startDetached(const QString &program, const QStringList &arguments = {});

} // namespace shell
