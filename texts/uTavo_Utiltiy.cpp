// SPDX-License-Identifier: GPL-2.0-or-later
// Utilities shared by the shell, the record store and the capture set-up: the stored interface language.
#include "texts/uTavo_Utiltiy.h"

#include "texts/uTavo_const.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ModulePath.h"

#include <QString>

namespace {

const QString localesKey = QStringLiteral("\\Software\\Borland\\Locales");

// The code is 8-bit text; Latin-1 keeps every byte as it was.
QString toStore(const std::string &s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

bool sameIgnoringCase(const std::string &a, const char *b)
{
    return toStore(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

std::string ReadLanguageCode()
{
    // The installer stored the path as typed, the system reports it with links resolved: either
    // form finds the value.
    const QString code =
        registry::readFileValue(localesKey, shell::moduleFileName()).value_or(QString());
    return code.toLatin1().toStdString();
}

void WriteLanguageCode(const std::string &code)
{
    if (code.empty())
        return;
    registry::writeFileValue(localesKey, shell::moduleFileName(), toStore(code));
}

InterfaceLanguage applyLanguageCode(const std::string &code)
{
    if (sameIgnoringCase(code, "cht")) {
        SetTextsTraditional();
        return InterfaceLanguage::Traditional;
    }
    if (sameIgnoringCase(code, "chs")) {
        SetTextsSimplified();
        return InterfaceLanguage::Simplified;
    }
    if (sameIgnoringCase(code, "enu")) {
        SetTextsEnglish();
        return InterfaceLanguage::English;
    }
    return InterfaceLanguage::None;
}

InterfaceLanguage applyStoredLanguage()
{
    return applyLanguageCode(ReadLanguageCode());
}

std::string languageCode(InterfaceLanguage language)
{
    switch (language) {
    case InterfaceLanguage::Traditional:
        return "cht";
    case InterfaceLanguage::Simplified:
        return "chs";
    case InterfaceLanguage::English:
        return "enu";
    case InterfaceLanguage::None:
        break;
    }
    return {};
}
