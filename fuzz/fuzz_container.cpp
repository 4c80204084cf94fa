// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the backup container reader: listing, checking and restoring into a scratch folder.
#include "records/BackupContainer.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The scratch folder need not survive a crash: a restore's syncs (and its sync workers, 32
    // threads per restore) would be most of a run.
    records::setRestoreSyncsForTesting(false);
    const QString folder = fuzzsupport::scratch() + QStringLiteral("/container");
    const QString container = folder + QStringLiteral(".backup");
    fuzzsupport::writeInput(container, data, size);
    try {
        records::ForEachEntry(container, [](const records::BackupEntry &) {});
    } catch (const records::FileError &) {
    }
    // The restore runs only for containers that pass the check (the check refuses the rest the
    // way a restore does, which the tests hold).
    bool sound = true;
    try {
        records::CheckContainer(container);
    } catch (const records::FileError &) {
        sound = false;
    }
    if (!sound)
        return 0; // nothing was written: the folder's clean-up was most of a run
    try {
        records::UnpackContainer(container, folder + QStringLiteral("/data"), records::ExistingFiles::Replace, records::Placement::AsStored);
    } catch (const records::FileError &) {
    }
    QDir(folder).removeRecursively();
    return 0;
}
