// SPDX-License-Identifier: GPL-2.0-or-later
// Qt's own texts in the program's interface language.
#include "platform/ui/QtTranslations.h"

#include "platform/ui/UiLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace ui {

namespace {
// The one catalogue installed, owned by the application object.
QPointer<QTranslator> installed_;
} // namespace

bool installQtTranslations(const QString &locale)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (installed_) {
        QCoreApplication::removeTranslator(installed_);
        delete installed_.data();
    }
    if (locale.isEmpty())
        return true;

    auto *translator = new QTranslator(app); // owned by the application
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + locale, folder)) {
        qCWarning(lcUi) << "Qt's translations for" << locale << "are not installed in" << folder;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed_ = translator;
    qCDebug(lcUi) << "Qt's translations for" << locale << "loaded";
    return true;
}

} // namespace ui
