// SPDX-License-Identifier: GPL-2.0-or-later
// The installer window's texts in its own languages, as bytes in each language's code page.
#include "setup/Unit2Texts.h"

#include <QStringDecoder>

// Each Big5 or GBK text is written as its bytes, with the text itself in the comment above it.

// "安裝資訊"
const std::string TBuiltinCaptions::Label2 = "\xA6w\xB8\xCB\xB8\xEA\xB0T";
// "安裝方式"
const std::string TBuiltinCaptions::Label3 = "\xA6w\xB8\xCB\xA4\xE8\xA6\xA1";
// "全新安裝"
const std::string TBuiltinCaptions::RadioButton1 = "\xA5\xFE\xB7s\xA6w\xB8\xCB";
// "更新安裝(保留原有資料)"
const std::string TBuiltinCaptions::RadioButton2 =
    "\xA7\xF3\xB7s\xA6w\xB8\xCB(\xABO\xAF" "d\xAD\xEC\xA6\xB3\xB8\xEA\xAE\xC6)";
// "請選擇安裝路徑"
const std::string TBuiltinCaptions::Label1 = "\xBD\xD0\xBF\xEF\xBE\xDC\xA6w\xB8\xCB\xB8\xF4\xAE|";
// "安裝"
const std::string TBuiltinCaptions::BitBtn1 = "\xA6w\xB8\xCB";
// "離開"
const std::string TBuiltinCaptions::BitBtn2 = "\xC2\xF7\xB6}";

namespace {

const TInstallerTexts &traditional()
{
    static const TInstallerTexts texts{
        // "您所指定要安裝的目錄已經存在,是否繼續安裝?"
        "\xB1z\xA9\xD2\xAB\xFC\xA9w\xADn\xA6w\xB8\xCB\xAA\xBA\xA5\xD8\xBF\xFD\xA4w\xB8g\xA6s\xA6"
        "b,\xACO\xA7_\xC4~\xC4\xF2\xA6w\xB8\xCB?",
        // "TAVO  System 已經安裝完成,將進行第一次的啟動..."
        "TAVO  System \xA4w\xB8g\xA6w\xB8\xCB\xA7\xB9\xA6\xA8,\xB1N\xB6i\xA6\xE6\xB2\xC4\xA4@\xA6"
        "\xB8\xAA\xBA\xB1\xD2\xB0\xCA...",
        TBuiltinCaptions::Label2,
        TBuiltinCaptions::Label1,
        TBuiltinCaptions::BitBtn1,
        TBuiltinCaptions::BitBtn2,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        CHINESEBIG5_CHARSET,
        QStringLiteral("標楷體"),
    };
    return texts;
}

const TInstallerTexts &simplified()
{
    static const TInstallerTexts texts{
        // "您所指定要安装的目录已经存在,是否要覆盖该目录?"
        "\xC4\xFA\xCB\xF9\xD6\xB8\xB6\xA8\xD2\xAA\xB0\xB2\xD7\xB0\xB5\xC4\xC4\xBF\xC2\xBC\xD2\xD1"
        "\xBE\xAD\xB4\xE6\xD4\xDA,\xCA\xC7\xB7\xF1\xD2\xAA\xB8\xB2\xB8\xC7\xB8\xC3\xC4\xBF\xC2\xBC?",
        // "TAVO  System 已经安装完成,将进行第一次的启动..."
        "TAVO  System \xD2\xD1\xBE\xAD\xB0\xB2\xD7\xB0\xCD\xEA\xB3\xC9,\xBD\xAB\xBD\xF8\xD0\xD0\xB5"
        "\xDA\xD2\xBB\xB4\xCE\xB5\xC4\xC6\xF4\xB6\xAF...",
        // "安装信息"
        "\xB0\xB2\xD7\xB0\xD0\xC5\xCF\xA2",
        // "请选择安装路径"
        "\xC7\xEB\xD1\xA1\xD4\xF1\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6",
        // "安装"
        "\xB0\xB2\xD7\xB0",
        // "离开"
        "\xC0\xEB\xBF\xAA",
        std::nullopt,
        std::nullopt,
        std::nullopt,
        GB2312_CHARSET,
        QStringLiteral("SimSun"),
    };
    return texts;
}

TInstallerTexts englishWith(int charset, bool typeCaptions)
{
    TInstallerTexts texts{
        "The install path already exist. Do you want to over write it ?",
        "TAVO  System has installed, The applicatoin will be started...",
        "Install Information",
        "Please choice directory that will be install to",
        "Install",
        "Exit",
        std::nullopt,
        std::nullopt,
        std::nullopt,
        charset,
        QString(),
    };
    // Only English renames the hidden install-type choice.
    if (typeCaptions) {
        texts.Label3 = "Install Type";
        texts.RadioButton1 = "New";
        texts.RadioButton2 = "Upgrade";
    }
    return texts;
}

} // namespace

const TInstallerTexts *installerTexts(const QString &code)
{
    static const TInstallerTexts english = englishWith(DEFAULT_CHARSET, true);
    static const TInstallerTexts japanese = englishWith(SHIFTJIS_CHARSET, false);
    if (code.compare(QLatin1String("cht"), Qt::CaseInsensitive) == 0)
        return &traditional();
    if (code.compare(QLatin1String("chs"), Qt::CaseInsensitive) == 0)
        return &simplified();
    if (code.compare(QLatin1String("enu"), Qt::CaseInsensitive) == 0)
        return &english;
    if (code.compare(QLatin1String("jpn"), Qt::CaseInsensitive) == 0)
        return &japanese;
    return nullptr;
}

QString decodeForCharset(int charset, const std::string &bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const char *codec = nullptr;
    switch (charset) {
    case CHINESEBIG5_CHARSET:
        codec = "Big5";
        break;
    case GB2312_CHARSET:
        codec = "GBK";
        break;
    case SHIFTJIS_CHARSET:
        codec = "Shift_JIS";
        break;
    default:
        // The system's own 8-bit code page, which is UTF-8 here.
        return QString::fromLocal8Bit(view);
    }
    QStringDecoder decoder(codec);
    if (!decoder.isValid())
        return QString::fromLatin1(view);
    return decoder.decode(view);
}
