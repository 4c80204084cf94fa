// SPDX-License-Identifier: GPL-2.0-or-later
// The installer window's texts in its own languages, as bytes in each language's code page.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

// Window font character sets, numbered the way the texts' code pages are named.
enum FontCharset : int {
    DEFAULT_CHARSET = 1,
    SHIFTJIS_CHARSET = 128,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
};

// The texts one language sets. Captions a language leaves unchanged are empty optionals, and an
// empty font name keeps the window's font.
struct TInstallerTexts {
    std::string AskOverwriteText;
    std::string InstalledText;
    std::string Label2;
    std::string Label1;
    std::string BitBtn1;
    std::string BitBtn2;
    std::optional<std::string> Label3;
    std::optional<std::string> RadioButton1;
    std::optional<std::string> RadioButton2;
    int charset;
    QString fontName;
    // Lead line of the list of launchers in the final message.
    std::string LaunchersText;
    // An installation that did not complete, and why: %1 the program, %2 the folder searched.
    std::string FailedText;
    std::string NothingToInstallText;
};

// The texts of "cht", "chs", "enu" or "jpn", letter case ignored, tried in that order; nullptr
// for any other code, the empty one included.
const TInstallerTexts *installerTexts(const QString &code);

// The window's own captions before any language is applied (Big5).
struct TBuiltinCaptions {
    static const std::string Label2;
    static const std::string Label3;
    static const std::string RadioButton1;
    static const std::string RadioButton2;
    static const std::string Label1;
    static const std::string BitBtn1;
    static const std::string BitBtn2;
};

// Turns caption bytes into display text by the code page of the window font's character set.
QString decodeForCharset(int charset, const std::string &bytes);
