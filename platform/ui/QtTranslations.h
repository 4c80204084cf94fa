// SPDX-License-Identifier: GPL-2.0-or-later
// Qt's own texts (standard buttons, file dialogs) in the program's interface language.
#pragma once

#include <QString>

namespace ui {

// Loads Qt's translation catalogue "qtbase_<locale>" (for example "zh_TW", "zh_CN", "ja") from
// Qt's translations folder into the application, replacing one loaded before; an empty locale
// removes it (English). Returns false when the catalogue is not installed or cannot be read; Qt
// then keeps its English texts. Call on the GUI thread with an application in place, before the
// boxes and dialogs that should use it are made.
bool installQtTranslations(const QString &locale);

} // namespace ui
