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

// Built once, on the first call, and returned by reference, so the pointer that installerTexts
// hands out stays valid for the rest of the program. The captions reuse the TBuiltinCaptions
// bytes, so applying "cht" redraws the same Big5 captions the window starts with.
const TInstallerTexts &traditional()
{
    // Values are given in the declaration order of TInstallerTexts: two messages, four captions,
    // three optional captions, charset, font name, then three message texts. Most fields are
    // strings, so a reordered struct would still compile but put texts in the wrong places.
    static const TInstallerTexts texts{
        // Installing again updates the program and keeps the data; the question says so.
        // "您所指定要安裝的目錄已經存在,是否繼續安裝?\n程式檔將會更新,目錄中原有的客戶資料表與圖片都會保留."
        "\xB1z\xA9\xD2\xAB\xFC\xA9w\xADn\xA6w\xB8\xCB\xAA\xBA\xA5\xD8\xBF\xFD\xA4w\xB8g\xA6s\xA6"
        "b,\xACO\xA7_\xC4~\xC4\xF2\xA6w\xB8\xCB?\n\xB5{\xA6\xA1\xC0\xC9\xB1N\xB7|\xA7\xF3\xB7s,\xA5\xD8"
        "\xBF\xFD\xA4\xA4\xAD\xEC\xA6\xB3\xAA\xBA\xAB\xC8\xA4\xE1\xB8\xEA\xAE\xC6\xAA\xED\xBBP\xB9\xCF\xA4\xF9"
        "\xB3\xA3\xB7|\xABO\xAF" "d.",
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
        // "啟動圖示已放在:"
        "\xB1\xD2\xB0\xCA\xB9\xCF\xA5\xDC\xA4w\xA9\xF1\xA6" "b:",
        // "安裝失敗."
        "\xA6w\xB8\xCB\xA5\xA2\xB1\xD1.",
        // "沒有可安裝的程式: 在 %2 中找不到 %1."
        "\xA8S\xA6\xB3\xA5i\xA6w\xB8\xCB\xAA\xBA\xB5{\xA6\xA1: \xA6" "b %2 \xA4\xA4\xA7\xE4\xA4\xA3\xA8\xEC %1.",
    };
    return texts;
}

// Also built once on the first call. It holds GB2312 bytes with that charset, so decodeForCharset
// reads them with the GBK decoder, and the window switches to its own font name.
const TInstallerTexts &simplified()
{
    static const TInstallerTexts texts{
        // "您所指定要安装的目录已经存在,是否继续安装?\n程序文件将会更新,目录中原有的客户资料表与图片都会保留."
        "\xC4\xFA\xCB\xF9\xD6\xB8\xB6\xA8\xD2\xAA\xB0\xB2\xD7\xB0\xB5\xC4\xC4\xBF\xC2\xBC\xD2\xD1"
        "\xBE\xAD\xB4\xE6\xD4\xDA,\xCA\xC7\xB7\xF1\xBC\xCC\xD0\xF8\xB0\xB2\xD7\xB0?\n\xB3\xCC\xD0\xF2\xCE\xC4"
        "\xBC\xFE\xBD\xAB\xBB\xE1\xB8\xFC\xD0\xC2,\xC4\xBF\xC2\xBC\xD6\xD0\xD4\xAD\xD3\xD0\xB5\xC4\xBF\xCD"
        "\xBB\xA7\xD7\xCA\xC1\xCF\xB1\xED\xD3\xEB\xCD\xBC\xC6\xAC\xB6\xBC\xBB\xE1\xB1\xA3\xC1\xF4.",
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
        // "启动图标已放在:"
        "\xC6\xF4\xB6\xAF\xCD\xBC\xB1\xEA\xD2\xD1\xB7\xC5\xD4\xDA:",
        // "安装失败."
        "\xB0\xB2\xD7\xB0\xCA\xA7\xB0\xDC.",
        // "没有可安装的程序: 在 %2 中找不到 %1."
        "\xC3\xBB\xD3\xD0\xBF\xC9\xB0\xB2\xD7\xB0\xB5\xC4\xB3\xCC\xD0\xF2: \xD4\xDA %2 \xD6\xD0\xD5\xD2\xB2\xBB\xB5\xBD %1.",
    };
    return texts;
}

// Returned by value so that English and Japanese can share the same ASCII texts and differ only in
// charset. The empty font name keeps the window's current font.
TInstallerTexts englishWith(int charset, bool typeCaptions)
{
    TInstallerTexts texts{
        "The install path already exists. Do you want to install into it ?\nThe program files "
        "are updated; the client tables and pictures in it are kept.",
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
        "Launchers were placed in:",
        "The installation failed.",
        "Nothing to install: %1 was not found in %2.",
    };
    // Only English renames the hidden install-type choice.
    if (typeCaptions) {
        // Only set when typeCaptions is true; otherwise the three optionals stay empty and
        // ApplyLanguage leaves those controls' captions as they were.
        texts.Label3 = "Install Type";
        texts.RadioButton1 = "New";
        texts.RadioButton2 = "Upgrade";
    }
    return texts;
}

} // namespace

const TInstallerTexts *installerTexts(const QString &code)
{
    // Function-local statics are created on the first call and keep one address each, so the
    // returned pointers can be stored.
    static const TInstallerTexts english = englishWith(DEFAULT_CHARSET, true);
    static const TInstallerTexts japanese = englishWith(SHIFTJIS_CHARSET, false);
    // Case is ignored, so "CHT" and "cht" both select traditional(). An unknown or empty code
    // falls through to nullptr, and ApplyLanguage then stores only the code.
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

// Charsets other than the three named ones, DEFAULT_CHARSET included, take the default branch and
// decode as the local 8-bit code page.
QString decodeForCharset(int charset, const std::string &bytes)
{
    // A view over the string's own bytes, so nothing is copied and embedded zero bytes are kept.
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const char *codec = nullptr;
    switch (charset) {
    case CHINESEBIG5_CHARSET:
        codec = "Big5";
        break;
    case GB2312_CHARSET:
        // GBK is a superset of GB2312, so every GB2312 byte sequence decodes to the same text.
        codec = "GBK";
        break;
    case SHIFTJIS_CHARSET:
        codec = "Shift_JIS";
        break;
    default:
        // The system's own 8-bit code page, which is UTF-8 here.
        return QString::fromLocal8Bit(view);
    }
    // A decoder constructed from a name is invalid when this Qt build has no such code page. The
    // Latin-1 fallback then maps each byte to one character, so ASCII parts stay readable while
    // multibyte text is shown as Latin-1 characters.
    QStringDecoder decoder(codec);
    if (!decoder.isValid())
        return QString::fromLatin1(view);
    return decoder.decode(view);
}
