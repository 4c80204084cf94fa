// SPDX-License-Identifier: GPL-2.0-or-later
// The splash window that shows "title.jpg" from the program folder while the station loads.
#pragma once

#include "app/uFm_Base.h"

#include <QString>

class TJvSpecialImage;

class Tfm_title : public TFm_Base
{
    Q_OBJECT
public:
    explicit Tfm_title(QWidget *parent = nullptr);

    // Full path of "title.jpg" in the program folder.
    static QString titlePicturePath();

    TJvSpecialImage *JvSpecialImage1 = nullptr;

protected:
    void FormCreate() override;
};
