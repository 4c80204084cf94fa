// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers: small folder trees, their snapshots, and a second writer of backup entries.
#pragma once

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace filetree {

// Writes bytes to path, creating the missing folders.
void put(const QString &path, const QByteArray &bytes);

using testsupport::snapshot;

// One container entry written with zlib's one-shot compress2, independently of the program's
// writer: folder and name as stored (backslashes), the data compressed at zlib's default level.
QByteArray entry(const QByteArray &folder, const QByteArray &name, const QByteArray &data);

// The same with explicit size fields and raw stream bytes, for damaged entries.
QByteArray rawEntry(const QByteArray &folder, const QByteArray &name, qint32 size,
                    const QByteArray &stream);

// A zlib stream of data at the given zlib level (-1: the default, 0: stored blocks only).
QByteArray zlibStream(const QByteArray &data, int level = -1);

} // namespace filetree
