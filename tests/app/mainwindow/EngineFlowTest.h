// SPDX-License-Identifier: GPL-2.0-or-later
// The station started on each record store engine: the station's tables, memory, the server.
#pragma once

#include "tests/app/mainwindow/MainWindowFixture.h"

#include "records/MemoryStore.h"

#include <QLineEdit>

#ifdef ENGINE_TEST_WITH_PG
#include "records_pg/PgRecordStore.h"
#include "tests/records_pg/PgTestServer.h"
#endif

#include <optional>
#include <string>

enum class Engine { Tables, Memory, PostgreSQL };

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    switch (info.param) {
    case Engine::Tables:
        return "Tables";
    case Engine::Memory:
        return "Memory";
    case Engine::PostgreSQL:
        return "PostgreSQL";
    }
    return "Unknown";
}

class EngineTest : public MainWindowTest, public ::testing::WithParamInterface<Engine>
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        switch (GetParam()) {
        case Engine::Tables:
            break;  // the station's own start on its tables
        case Engine::Memory:
            dataModule_ = [this] {
                const records::StationFolders folders{prog_->folder(), prog_->dataFolder(),
                                                      prog_->dataFolder() + QStringLiteral("pics/")};
                auto store = std::make_unique<records::MemoryStore>(folders.pictures);
                memory_ = store.get();
                return std::make_unique<TDm>(std::move(store), folders);
            };
            break;
        case Engine::PostgreSQL:
#ifdef ENGINE_TEST_WITH_PG
            server_.emplace();
            // Never a quiet skip: without the test server this row fails.
            ASSERT_TRUE(server_->ok()) << qPrintable(server_->error());
            records::pg::PgStore(server_->settings()).init();
            dataModule_ = [this] { return pgDataModule(QStringLiteral("cache-a/")); };
#else
            FAIL() << "this test program was built without the server store";
#endif
            break;
        }
    }

#ifdef ENGINE_TEST_WITH_PG
    // A data module on the test server with a picture cache of its own below the program folder.
    std::unique_ptr<TDm> pgDataModule(const QString &cacheName)
    {
        return pgDataModule(cacheName, server_->settings());
    }
    // The same with settings of the test's own (timeouts, a socket folder of its own).
    std::unique_ptr<TDm> pgDataModule(const QString &cacheName, const records::pg::ConnectionSettings &settings)
    {
        const QString cache = prog_->folder() + cacheName;
        auto store = std::make_unique<records::pg::PgRecordStore>(settings, cache);
        return std::make_unique<TDm>(std::move(store),
                                     records::StationFolders{prog_->folder(), cache, cache});
    }

    std::optional<pgtest::TestDatabase> server_;
#endif

    void saveClient(const QString &no, const QString &name)
    {
        w->Edit1->setText(no);
        w->Edit2->setText(name);
        click("JvTransparentButton7");
    }

    records::MemoryStore *memory_ = nullptr;
};

inline void PrintTo(Engine engine, std::ostream *os)
{
    *os << engineName(::testing::TestParamInfo<Engine>(engine, 0));
}
