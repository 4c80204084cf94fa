// SPDX-License-Identifier: GPL-2.0-or-later
// TLS when sslmode asks for it: the server reports an encrypted session; a certificate for another
// name, or a server without TLS, is refused with the reason.
#include "records_pg/PgConnection.h"
#include "records_pg/StoreError.h"
#include "tests/records_pg/TlsTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using records::pg::StoreError;

// Each case joins an sslmode to the host and, for the verify modes, to an sslrootcert naming the
// server's own certificate. A case that connects must see its session encrypted; a case that fails
// must fail because of the certificate.
TEST(Tls, SslmodeAskingForTlsGetsAnEncryptedSessionWithAMatchingCertificate)
{
    pgtest::TlsServer server;
    // Without the server started by the test fixture, error() gives the reason and the test stops
    // here.
    ASSERT_TRUE(server.ok()) << qPrintable(server.error());
    // The path is quoted so that a path with spaces stays one value in the connection string.
    const QString root = QStringLiteral("sslrootcert='%1'").arg(server.certificate());
    static const struct {
        const char *tls;
        bool withRoot;
        const char *host;
        bool connects;
    } cases[] = {
        {"sslmode=require", false, "127.0.0.1", true},
        {"sslmode=verify-ca", true, "127.0.0.1", true},
        {"sslmode=verify-full", true, "127.0.0.1", true},
        // The certificate is for 127.0.0.1, not for this name.
        {"sslmode=verify-full", true, "localhost", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tls) + " host=" + c.host);
        // For example "sslmode=verify-ca" becomes "sslmode=verify-ca
        // sslrootcert='<state>/server.crt'", while "sslmode=require" is left alone.
        const QString tls = QString::fromLatin1(c.tls) + (c.withRoot ? QLatin1Char(' ') + root : QString());
        records::pg::Connection connection(server.station(tls, QString::fromLatin1(c.host)));
        try {
            connection.open();
            // A case that should have been refused is reported here, and the session is still
            // checked.
            EXPECT_TRUE(c.connects);
            // pg_stat_ssl is filtered to this session's own backend pid, so exactly one row is
            // expected.
            const records::pg::Result r =
                connection.exec("SELECT ssl::text, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
            ASSERT_EQ(r.rows(), 1);
            EXPECT_EQ(r.text(0, 0), QStringLiteral("true"));
            EXPECT_TRUE(r.text(0, 1).startsWith(QLatin1String("TLS"))) << qPrintable(r.text(0, 1));
        } catch (const StoreError &e) {
            // Reaching this point means open() or exec() threw, which only the mismatched host
            // name may do.
            EXPECT_FALSE(c.connects) << e.what();
            EXPECT_TRUE(e.text().contains(QLatin1String("certificate"))) << e.what();
        }
    }
}

TEST(Tls, RequireAgainstAServerWithoutTlsIsRefusedSayingSo)
{
    // A server that answers the client's TLS request with "no", as one without ssl=on does.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
    // reads that port back for the client.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &length), 0);
    // Waits up to ten seconds for one client and reads its 8-byte TLS request. It answers with the
    // single byte "N", then drains the socket until the client closes it, so the refusal comes
    // from the client.
    std::thread plain([listener] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int client = ::accept(listener, nullptr, nullptr);
        char request[8];
        if (client >= 0 && ::recv(client, request, sizeof request, MSG_WAITALL) == 8)
            (void)!::send(client, "N", 1, MSG_NOSIGNAL);
        char rest[256];
        while (client >= 0 && ::recv(client, rest, sizeof rest, 0) > 0) {
        }
        if (client >= 0)
            ::close(client);
    });

    // No password file is given; the dbname and user are never checked, because the session ends
    // at the TLS answer.
    records::pg::Connection connection(
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=vx user=station sslmode=require").arg(ntohs(addr.sin_port)),
         {}, 5000});
    try {
        connection.open();
        ADD_FAILURE() << "connected without TLS";
    } catch (const StoreError &e) {
        // Either kind is accepted; the message text is what identifies the refusal.
        EXPECT_TRUE(e.kind() == StoreError::Kind::ServerAway || e.kind() == StoreError::Kind::Setting);
        EXPECT_TRUE(e.text().contains(QLatin1String("SSL was required"))) << e.what();
    }
    // The thread still uses the listener, so it is joined before the listener is closed.
    plain.join();
    ::close(listener);
}
