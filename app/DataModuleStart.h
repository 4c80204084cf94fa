// SPDX-License-Identifier: GPL-2.0-or-later
// The data module's start as the station runs it, and telling the operator why the tables did not open.
#pragma once

#include "records/uDm.h"

#include <functional>
#include <memory>

class QWidget;

// Shows sCreateDirFailed or sNoSystemData for the data module's start problem; nothing when
// the tables opened. The station keeps running either way, so that a backup can be restored.
void TellTablesProblem(const TDm &dm, QWidget *parent = nullptr);

// The English texts into the slots (until the main window applies a language), the data
// module (on the station's tables, or as make makes it), and, unless it opens in the background
// (the window then tells when it is done), the operator told about a start problem.
std::unique_ptr<TDm> StartDataModule(TDm::Open open = TDm::Open::Now,
                                     const std::function<std::unique_ptr<TDm>()> &make = {});
