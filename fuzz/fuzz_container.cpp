// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the backup container reader: listing, checking and restoring into a scratch folder.
#include "app/records/BackupContainer.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzzsupport::scratch() + QStringLiteral("/container");
    const QString container = folder + QStringLiteral(".backup");
    fuzzsupport::writeInput(container, data, size);
    try {
        ForEachEntry(container, [](const BackupEntry &) {});
    } catch (const FileError &) {
    }
    try {
        CheckContainer(container);
    } catch (const FileError &) {
    }
    try {
        UnpackContainer(container, folder + QStringLiteral("/data"), true, true);
    } catch (const FileError &) {
    }
    QDir(folder).removeRecursively();
    return 0;
}
