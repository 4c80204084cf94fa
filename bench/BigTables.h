// SPDX-License-Identifier: GPL-2.0-or-later
// Large tables for the benchmarks, generated once into a folder outside the repository.
#pragma once

#include <QString>

namespace benchdata {

// Ids of the clients with many inspection days in the large tables.
struct BigClients {
    int tenDays = 0;
    int thousandDays = 0;
    int twoThousandDays = 0;
};

// A program folder (trailing slash, with a "Venulux" file) whose data/cust.db and data/vx.db hold
// `clients` clients (member numbers M0000000.., names of three parts as an operator types them,
// every hundredth client with three days of six pictures) and three clients with 10, 1,000 and
// 2,000 days of six pictures. Made on the first call and kept for later runs under
// $VENULUX_BENCH_DATA (default /tmp/venulux-bench-data), one subfolder per size.
QString bigProgramFolder(int clients);
BigClients bigClients(int clients);

// Adds `days` days of six picture rows, the newest today - 1, for client custId.
void addDays(const QString &dataFolder, int custId, int days);

} // namespace benchdata
