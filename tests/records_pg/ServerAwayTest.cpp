// SPDX-License-Identifier: GPL-2.0-or-later
// A record server that is not there, or does not answer: ServerAway within the connect timeout.
#include "records_pg/PgConnection.h"
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using records::pg::StoreError;

namespace {

// Connects and returns the error and the time it took.
StoreError::Kind failConnect(const QString &host, int timeout_ms, qint64 *elapsed_ms)
{
    records::pg::PgStore store({QStringLiteral("host='%1' user=venulux dbname=vx").arg(host), {}, timeout_ms});
    QElapsedTimer timer;
    timer.start();
    try {
        store.open();
    } catch (const StoreError &e) {
        *elapsed_ms = timer.elapsed();
        EXPECT_FALSE(e.text().isEmpty());
        return e.kind();
    }
    ADD_FAILURE() << "connected to " << qPrintable(host);
    return StoreError::Kind::Failed;
}

} // namespace

TEST(ServerAway, NoServerOnTheSocketFolderFailsAtOnce)
{
    QTemporaryDir empty;
    qint64 elapsed_ms = 0;
    EXPECT_EQ(failConnect(empty.path(), 5000, &elapsed_ms), StoreError::Kind::ServerAway);
    EXPECT_LT(elapsed_ms, 5000);
}

TEST(ServerAway, AServerThatNeverAnswersIsGivenUpAtTheTimeout)
{
    // A socket that takes connections into its queue and never answers them: the connect
    // itself works, the login waits for ever.
    QTemporaryDir dir;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral(".s.PGSQL.5432")));
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    qint64 elapsed_ms = 0;
    EXPECT_EQ(failConnect(dir.path(), 1000, &elapsed_ms), StoreError::Kind::ServerAway);
    // Not frozen for libpq's own defaults: given up at our deadline (with room for a busy machine).
    EXPECT_GE(elapsed_ms, 900);
    EXPECT_LT(elapsed_ms, 4000);
    ::close(fd);
}
