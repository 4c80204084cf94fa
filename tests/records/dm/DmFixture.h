// SPDX-License-Identifier: GPL-2.0-or-later
// A program folder with fresh empty tables and a data module on them.
#pragma once

#include "app/DataModuleStart.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "platform/ui/UiService.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

class DmFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::TestScript::clear();
        records::createEmptyTables(pf_.dataFolder());
        dm_ = StartDataModule();
        ASSERT_TRUE(dm_->TablesOpen());
        ASSERT_TRUE(ui::TestScript::boxes().empty());
    }

    void TearDown() override { dm_.reset(); }

    // Stores a client through tbCust and returns its C_Id.
    int addClient(const QString &no, const QString &name)
    {
        dm_->tbCust->Append();
        dm_->tbCust->FieldByName(QStringLiteral("C_No")).SetValue(no);
        dm_->tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(name);
        dm_->tbCust->Post();
        return dm_->tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger();
    }

    void addPicture(int custId, const QDate &day, int slot)
    {
        dm_->tbVx->Append();
        dm_->tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(custId);
        dm_->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
        dm_->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(slot);
        dm_->tbVx->Post();
    }

    // Every row of an open data-set, one field, from its current order.
    static QStringList column(TDataSet *ds, const QString &field)
    {
        QStringList out;
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName(field).AsString();
        return out;
    }

    testsupport::ProgramFolder pf_;
    std::unique_ptr<TDm> dm_;
};
