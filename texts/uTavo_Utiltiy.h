// SPDX-License-Identifier: GPL-2.0-or-later
// Utilities shared by the shell, the record store and the capture set-up: the stored interface language.
#pragma once

#include <string>

// The interface language is remembered per program file: a string value under the current
// user's "\Software\Borland\Locales" key, named by the running program's full path, holding
// "cht", "chs" or "enu". The installer writes the same value for the program it installs.

// The stored code of the running program file, or "" when there is no key or no value.
std::string ReadLanguageCode();

// Stores the code for the running program file; an empty code stores nothing. A store that
// cannot be written is not reported.
void WriteLanguageCode(const std::string &code);

enum class InterfaceLanguage { None, Traditional, Simplified, English };

// Compares the code, ignoring letter case, with "cht", "chs" and "enu" in that order and runs
// the matching text routine. Any other code, "" included, runs none and returns None.
InterfaceLanguage applyLanguageCode(const std::string &code);

// applyLanguageCode(ReadLanguageCode()): what the main window does before it sets a caption.
InterfaceLanguage applyStoredLanguage();

// The code that selects a language ("" for None), for the language menu.
std::string languageCode(InterfaceLanguage language);
