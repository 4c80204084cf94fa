// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's one window: install folder box, file list, Install and Exit.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QFrame;
class TFileCopyNew;
class TWindowsInfo;

// Reads "info.txt" beside the running installer when it is created. Install copies the
// application folder named by the manifest into the folder in the box, listing every file in the
// memo, stores the language for the installed program, puts a launcher on the desktop, says the
// installation is complete, starts the installed program and ends the installer.
//
// Folder box paths use '/'; a leading "~" stands for the home folder, so "~/TavoBL/" works as a
// built-in or manifest default.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    // windowsInfo is the program's shell folder lookup; it must outlive the window.
    explicit TForm2(const TWindowsInfo &windowsInfo, QWidget *parent = nullptr);
    ~TForm2() override;

    void FormCreate();
    // Sets LangCode, the two message texts, the visible captions and the window font.
    void ApplyLanguage(const QString &code);
    void BitBtn1Click();
    void BitBtn2Click();
    // Writes LangCode for the installed program, the empty code included.
    void StoreLanguage();
    void AllowOverride(TFileCopyNew *Sender, bool &CanOverride);

    const QString &LangCode() const { return LangCode_; }
    // Bytes in the code page of the window font's character set.
    const std::string &AskOverwriteText() const { return AskOverwriteText_; }
    const std::string &InstalledText() const { return InstalledText_; }
    const QString &AppExecName() const { return AppExecName_; }
    const QString &AppDir() const { return AppDir_; }
    const QString &ShortCutName() const { return ShortCutName_; }

    // The window font's character set (1 default, 128 Shift-JIS, 134 GB2312, 136 Big5).
    int fontCharset() const { return fontCharset_; }

    // Paths of an installation, as the Install button builds them.
    QString installFolder() const;
    QString distributionFolder() const;
    QString programPath() const;
    // The launchers' name: the manifest's with the install folder's ("Tavo Station (TavoBL)"),
    // so that a second installation gets launchers of its own.
    QString launcherName() const;
    // The launcher on the desktop and in the applications menu ($XDG_DATA_HOME/applications):
    // launcherName() in that folder, or with a number added when a launcher of that name
    // starts another installation's program.
    QString shortcutFile() const;
    QString menuLauncherFile() const;
    // True for a file of an earlier installation that installing again keeps: everything below
    // data/ (tables, pictures) and the installation's settings files.
    bool keepsExisting(const QString &target) const;

    // What ends the program; tests put their own in its place.
    void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

private:
    void buildControls();
    void setCaption(QWidget *control, const std::string &bytes);
    void refreshCaptions();
    void chooseFolder();
    // Steps of an installation from the target and source on; false when the operator stopped it.
    bool install(TFileCopyNew &copier);
    QString displayText(const std::string &bytes) const;
    QString textOr(const std::string &bytes, const char *english) const;
    // Puts the launchers in place; returns the files made, each followed by a note when it
    // replaced a launcher that was there.
    QStringList createLaunchers(const QString &program);
    QString launcherFileIn(const QString &folder) const;

    const TWindowsInfo &windowsInfo_;
    std::function<void()> terminate_;

    QString LangCode_;
    std::string AskOverwriteText_;
    std::string InstalledText_;
    std::string LaunchersText_;
    std::string FailedText_;
    std::string NothingToInstallText_;
    QString AppExecName_;
    QString AppDir_;
    QString ShortCutName_;
    int fontCharset_;
    // Caption bytes per control, shown through the window font's code page.
    std::map<QWidget *, std::string> captions_;

    QFrame *Panel1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label3 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *JvDirectoryEdit1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
};
