// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz harnesses share: a private scratch folder and a file written from the input.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// A folder of this process below /dev/shm (else the temporary folder), made once. Every write
// of a harness stays inside it.
QString scratch();

// Writes the input to path.
void writeInput(const QString &path, const uint8_t *data, size_t size);

// Makes a QCoreApplication once (some readers need one).
void ensureApp();

} // namespace fuzzsupport
