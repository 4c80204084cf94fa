// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the settings readers: venulux.conf's table password, the settings store file, and the
// restore journal a start replays. The first byte picks the reader.
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/TableFiles.h"
#include "fuzz/FuzzSupport.h"
#include "platform/registry/Registry.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzsupport::ensureApp();
    records::setRestoreSyncsForTesting(false); // a replayed journal syncs nothing here
    // A damaged store is only logged and put aside: no damage handler is installed here.
    const QString root = fuzzsupport::scratch() + QStringLiteral("/settings/");
    QDir().mkpath(root);
    const uint8_t *body = data + 1;
    const size_t bodySize = size - 1;
    switch (data[0] % 3) {
    case 0:
        fuzzsupport::writeInput(root + QStringLiteral("venulux.conf"), body, bodySize);
        (void)records::tablePassword(root);
        break;
    case 1: {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("config")));
        QDir().mkpath(root + QStringLiteral("config/venulux"));
        fuzzsupport::writeInput(registry::storeFilePath(), body, bodySize);
        (void)registry::readString(QStringLiteral("Software\\Borland\\Locales"), QStringLiteral("x"));
        (void)registry::valueNames(QStringLiteral("software\\tavo\\vx\\Fm_main"));
        (void)registry::keyExists(QStringLiteral("software\\tavo\\vx"));
        break;
    }
    default: {
        // A journal naming a staging folder with one staged file.
        const QString data_ = root + QStringLiteral("data/");
        QDir().mkpath(data_ + QStringLiteral(".restore-Ab12Cd"));
        fuzzsupport::writeInput(data_ + QStringLiteral(".restore-Ab12Cd/1"),
                                reinterpret_cast<const uint8_t *>("x"), 1);
        fuzzsupport::writeInput(data_ + QLatin1String(records::backupformat::kRestoreJournal), body, bodySize);
        (void)records::RecoverDataFolder(data_);
        break;
    }
    }
    QDir(root).removeRecursively();
    return 0;
}
