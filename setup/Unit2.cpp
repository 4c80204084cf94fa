// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's one window: install folder box, file list, Install and Exit.
#include "setup/Unit2.h"

#include "platform/registry/Registry.h"
#include "platform/shell/ModulePath.h"
#include "platform/shell/Process.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/UiService.h"
#include "setup/Manifest.h"
#include "setup/SetupLog.h"
#include "setup/Unit2Texts.h"
#include "setup/fcopynew.h"
#include "setup/wininfo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <exception>
#include <memory>

namespace {

const QString kLocalesKey = QStringLiteral("\\Software\\Borland\\Locales");
const QString kShortcutDescription = QStringLiteral("NVQ Tone Survey");

// A leading "~" is the home folder, as in a shell; the rest of the text is kept as typed.
QString expandHome(const QString &text)
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

// Qt's own texts (the Yes and No buttons, the folder picker) follow the window's language.
QString qtLocaleOf(const QString &code)
{
    if (code.compare(QLatin1String("cht"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("zh_TW");
    if (code.compare(QLatin1String("chs"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("zh_CN");
    if (code.compare(QLatin1String("jpn"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ja");
    return QString();
}

template<typename T>
T *makeControl(QWidget *parent, const char *name)
{
    auto *control = new T(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

} // namespace

TForm2::TForm2(const TWindowsInfo &windowsInfo, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      windowsInfo_(windowsInfo),
      terminate_([] { QCoreApplication::quit(); }),
      fontCharset_(CHINESEBIG5_CHARSET)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tavo system."));
    QFont windowFont(QStringLiteral("標楷體"));
    windowFont.setPixelSize(16);
    setFont(windowFont);
    setFixedSize(694, 392);
    buildControls();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::buildControls()
{
    Panel1 = makeControl<QFrame>(this, "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, 694, 249);

    Label2 = makeControl<QLabel>(Panel1, "Label2");
    Label2->move(40, 16);
    Memo1 = makeControl<QPlainTextEdit>(Panel1, "Memo1");
    Memo1->setGeometry(48, 40, 529, 197);
    Memo1->setReadOnly(true);

    Panel2 = makeControl<QFrame>(this, "Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setGeometry(0, 249, 694, 143);

    // Every installation copies the whole tree, so the install type stays hidden on "New".
    Label3 = makeControl<QLabel>(Panel2, "Label3");
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->move(40, 16);
    Label3->hide();
    RadioButton1 = makeControl<QRadioButton>(Panel2, "RadioButton1");
    RadioButton1->setGeometry(112, 16, 113, 17);
    RadioButton1->setChecked(true);
    RadioButton1->hide();
    RadioButton2 = makeControl<QRadioButton>(Panel2, "RadioButton2");
    RadioButton2->setGeometry(240, 16, 241, 17);
    RadioButton2->hide();

    Label1 = makeControl<QLabel>(Panel2, "Label1");
    Label1->move(37, 38);

    JvDirectoryEdit1 = makeControl<QLineEdit>(Panel2, "JvDirectoryEdit1");
    JvDirectoryEdit1->setGeometry(40, 64, 529, 24);
    QFont boxFont(QStringLiteral("Arial"));
    boxFont.setPixelSize(16);
    JvDirectoryEdit1->setFont(boxFont);
    JvDirectoryEdit1->setText(QStringLiteral("~/TavoBL/"));
    QAction *browse = JvDirectoryEdit1->addAction(
        style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("JvDirectoryEdit1Button"));
    connect(browse, &QAction::triggered, this, &TForm2::chooseFolder);

    BitBtn1 = makeControl<QPushButton>(Panel2, "BitBtn1");
    BitBtn1->setGeometry(216, 96, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    BitBtn2 = makeControl<QPushButton>(Panel2, "BitBtn2");
    BitBtn2->setGeometry(328, 96, 75, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);

    captions_ = {
        {Label2, TBuiltinCaptions::Label2},
        {Label3, TBuiltinCaptions::Label3},
        {RadioButton1, TBuiltinCaptions::RadioButton1},
        {RadioButton2, TBuiltinCaptions::RadioButton2},
        {Label1, TBuiltinCaptions::Label1},
        {BitBtn1, TBuiltinCaptions::BitBtn1},
        {BitBtn2, TBuiltinCaptions::BitBtn2},
    };
    refreshCaptions();
}

QString TForm2::displayText(const std::string &bytes) const
{
    return decodeForCharset(fontCharset_, bytes);
}

QString TForm2::textOr(const std::string &bytes, const char *english) const
{
    // A manifest without a known language leaves the texts empty; a failure still says what.
    return bytes.empty() ? QString::fromLatin1(english) : displayText(bytes);
}

void TForm2::setCaption(QWidget *control, const std::string &bytes)
{
    captions_[control] = bytes;
}

void TForm2::refreshCaptions()
{
    for (const auto &[control, bytes] : captions_) {
        const QString text = displayText(bytes);
        if (auto *label = qobject_cast<QLabel *>(control)) {
            label->setText(text);
            label->adjustSize();
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            button->setText(text);
        }
    }
}

void TForm2::FormCreate()
{
    TManifest manifest;
    const QString path = distributionFolder() + QStringLiteral("info.txt");
    switch (manifest.load(path)) {
    case TManifest::Status::Missing:
        ApplyLanguage(QStringLiteral("enu"));
        return;
    case TManifest::Status::Unreadable:
        ui::reportError(QStringLiteral("The installation manifest %1 cannot be read.")
                            .arg(QDir::toNativeSeparators(path)),
                        this);
        ApplyLanguage(QStringLiteral("enu"));
        return;
    case TManifest::Status::Loaded:
        break;
    }

    // Values are 8-bit text in the system's code page, which is UTF-8 here.
    const QString lang = QString::fromLocal8Bit(manifest.value("lang"));
    JvDirectoryEdit1->setText(QString::fromLocal8Bit(manifest.value("defpath")));
    AppExecName_ = QString::fromLocal8Bit(manifest.value("appexecname"));
    AppDir_ = QString::fromLocal8Bit(manifest.value("app"));
    ShortCutName_ = QString::fromLocal8Bit(manifest.value("shortCutName"));
    ApplyLanguage(lang);
}

void TForm2::ApplyLanguage(const QString &code)
{
    LangCode_ = code;
    const TInstallerTexts *texts = installerTexts(code);
    if (!texts) {
        qCDebug(lcSetup) << "no texts for the language" << code;
        return;
    }
    qCDebug(lcSetup) << "language" << code;
    ui::installQtTranslations(qtLocaleOf(code));

    AskOverwriteText_ = texts->AskOverwriteText;
    InstalledText_ = texts->InstalledText;
    LaunchersText_ = texts->LaunchersText;
    FailedText_ = texts->FailedText;
    NothingToInstallText_ = texts->NothingToInstallText;
    setCaption(Label2, texts->Label2);
    setCaption(Label1, texts->Label1);
    setCaption(BitBtn1, texts->BitBtn1);
    setCaption(BitBtn2, texts->BitBtn2);
    if (texts->Label3)
        setCaption(Label3, *texts->Label3);
    if (texts->RadioButton1)
        setCaption(RadioButton1, *texts->RadioButton1);
    if (texts->RadioButton2)
        setCaption(RadioButton2, *texts->RadioButton2);

    // The captions are drawn in the code page of the font's character set; the folder box keeps
    // its own font.
    fontCharset_ = texts->charset;
    if (!texts->fontName.isEmpty()) {
        QFont windowFont = font();
        windowFont.setFamily(texts->fontName);
        setFont(windowFont);
    }
    refreshCaptions();
}

QString TForm2::installFolder() const
{
    QString folder = expandHome(JvDirectoryEdit1->text());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TForm2::distributionFolder() const
{
    return shell::moduleFolder();
}

QString TForm2::programPath() const
{
    return installFolder() + AppExecName_;
}

namespace {

// Beside a launcher in the final message that took the place of one already there.
QString launcherReplacedText(const QString &language)
{
    if (language.compare(QLatin1String("cht"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8("（取代了原有的同名捷徑）");
    if (language.compare(QLatin1String("chs"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8("（取代了原有的同名快捷方式）");
    return QStringLiteral("(replaces the launcher of the same name that was there)");
}

// The first line of the file list: where the files go.
QString installingIntoText(const QString &language)
{
    if (language.compare(QLatin1String("cht"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8("安裝到: ");
    if (language.compare(QLatin1String("chs"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8("安装到: ");
    return QStringLiteral("Installing into: ");
}

} // namespace

QString TForm2::launcherName() const
{
    const QString folderName = QFileInfo(QDir::cleanPath(installFolder())).fileName();
    if (folderName.isEmpty())
        return ShortCutName_;
    return ShortCutName_ + QStringLiteral(" (") + folderName + QLatin1Char(')');
}

QString TForm2::launcherFileIn(const QString &folder) const
{
    // A launcher of the same name that starts another program belongs to another installation
    // (a folder of the same name elsewhere): it stays, and this one takes the next number.
    const QString program = programPath();
    for (int n = 1;; ++n) {
        const QString file = folder + QLatin1Char('/') + launcherName() +
                             (n == 1 ? QString() : QStringLiteral(" %1").arg(n)) +
                             QStringLiteral(".desktop");
        QFile existing(file);
        if (!existing.exists() || n == 100)
            return file;
        if (existing.open(QIODevice::ReadOnly) && QString::fromUtf8(existing.readAll()).contains(program))
            return file; // this installation's own, installed again
    }
}

QString TForm2::shortcutFile() const
{
    return launcherFileIn(windowsInfo_.Desktop);
}

QString TForm2::menuLauncherFile() const
{
    return launcherFileIn(windowsInfo_.Programs);
}

bool TForm2::keepsExisting(const QString &target) const
{
    // Installing again updates the program and never touches the station's records (tables,
    // pictures, anything else below data/) or the settings of this installation.
    const QString folder = installFolder();
    if (!target.startsWith(folder))
        return false;
    const QString inside = target.mid(folder.size());
    return inside.startsWith(QLatin1String("data/")) || inside == QLatin1String("venulux.conf") ||
           inside == QLatin1String("vx.ini");
}

QStringList TForm2::createLaunchers(const QString &program)
{
    // The applications menu always gets one; the desktop only when the user has a desktop folder
    // of their own (the home folder itself is no desktop).
    QStringList made;
    // The station's icon, when the application tree brought it.
    const QString icon = installFolder() + QStringLiteral("venulux.svg");
    const QString iconOrNone = QFileInfo::exists(icon) ? icon : QString();
    auto place = [&](const QString &file) {
        const bool replaces = QFileInfo::exists(file);
        if (!CreateShellLink(program, file, kShortcutDescription, QString(), iconOrNone))
            return;
        if (replaces)
            qCDebug(lcSetup) << "launcher" << file << "replaced";
        made << (replaces ? file + QStringLiteral("  ") + launcherReplacedText(LangCode_) : file);
    };
    if (!windowsInfo_.Programs.isEmpty() && !QDir().mkpath(windowsInfo_.Programs))
        qCWarning(lcSetup) << "applications menu folder" << windowsInfo_.Programs
                           << "cannot be made; no launcher there";
    else if (!windowsInfo_.Programs.isEmpty())
        place(menuLauncherFile());
    const QFileInfo desktop(windowsInfo_.Desktop);
    if (!windowsInfo_.Desktop.isEmpty() && desktop.isDir() &&
        desktop.canonicalFilePath() != QFileInfo(QDir::homePath()).canonicalFilePath())
        place(shortcutFile());
    return made;
}

void TForm2::chooseFolder()
{
    const QString chosen =
        ui::existingDirectory(this, Label1->text(), expandHome(JvDirectoryEdit1->text()));
    if (!chosen.isEmpty())
        JvDirectoryEdit1->setText(chosen);
}

void TForm2::BitBtn1Click()
{
    // An empty box would make every path start at the root folder.
    if (JvDirectoryEdit1->text().isEmpty()) {
        ui::messageBox(ui::Kind::Error, windowTitle(), Label1->text(), ui::Buttons::Ok, this);
        JvDirectoryEdit1->setFocus();
        return;
    }

    bool completed = false;
    QString failure;
    {
        auto copier = std::make_unique<TFileCopyNew>(this);
        copier->setOnOverriding([this](TFileCopyNew *sender, bool &canOverride) {
            AllowOverride(sender, canOverride);
        });
        copier->setMemo(Memo1);
        copier->setShowProgressOnMemo(true);
        copier->setIncludeSubFolders(true);

        try {
            completed = install(*copier);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
            qCWarning(lcSetup) << "installation into" << installFolder() << "stopped:" << failure;
        } catch (...) {
            failure = QStringLiteral("The installation stopped on an unexpected error.");
            qCWarning(lcSetup) << "installation into" << installFolder()
                               << "stopped on an unknown exception";
        }
        // Every way out hides the file list.
        Memo1->hide();
    }

    if (!failure.isEmpty()) {
        ui::reportError(failure, this);
        return;
    }
    if (completed)
        terminate_();
}

bool TForm2::install(TFileCopyNew &copier)
{
    const QString folder = installFolder();
    const QString program = programPath();
    copier.setTargetFile(folder + QLatin1Char('*'));
    copier.setSourceFile(distributionFolder() + AppDir_ + QStringLiteral("/*"));
    copier.setKeepExisting(
        [this](TFileCopyNew *, const QString &target) { return keepsExisting(target); });

    if (QFileInfo(expandHome(JvDirectoryEdit1->text())).isDir() &&
        ui::messageBox(ui::Kind::Information, windowTitle(), displayText(AskOverwriteText_),
                       ui::Buttons::YesNo, this) != ui::Answer::Yes)
        return false;
    qCDebug(lcSetup) << "installing" << copier.SourceFile() << "into" << folder;
    // The list of this run's files, also after an earlier run was stopped (which hid it). The
    // copier names each file where it came from; the first line says where they all go.
    Memo1->clear();
    Memo1->show();
    Memo1->appendPlainText(installingIntoText(LangCode_) + QDir::toNativeSeparators(folder));

    // The old program goes first; one that cannot be deleted is copied over below.
    if (QFileInfo(program).isFile() && !QFile::remove(program))
        qCDebug(lcSetup) << "the old program" << program << "stays until the copy replaces it";

    // The copier's own texts name what went wrong, so a failed copy is not reported as an
    // installation.
    QStringList errors;
    copier.setOnError([&errors](TFileCopyNew *, const QString &message) {
        errors.append(QString(message).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    });
    copier.Execute();
    if (errors.isEmpty() && !QFileInfo(program).isFile()) {
        qCWarning(lcSetup) << "nothing installed:" << AppExecName_ << "is not in"
                           << distributionFolder() + AppDir_;
        errors.append(textOr(NothingToInstallText_, "Nothing to install: %1 was not found in %2.")
                          .arg(AppExecName_, distributionFolder() + AppDir_));
    }
    if (!errors.isEmpty()) {
        ui::messageBox(ui::Kind::Error, windowTitle(),
                       textOr(FailedText_, "The installation failed.") + QStringLiteral("\n\n") +
                           errors.join(QStringLiteral("\n\n")),
                       ui::Buttons::Ok, this);
        return false;
    }

    StoreLanguage();
    const QStringList launchers = createLaunchers(program);
    QString installed = displayText(InstalledText_);
    if (!launchers.isEmpty())
        installed += QStringLiteral("\n\n") + textOr(LaunchersText_, "Launchers were placed in:") +
                     QStringLiteral("\n") + launchers.join(QLatin1Char('\n'));
    qCDebug(lcSetup) << "installed" << program;
    ui::messageBox(ui::Kind::Information, windowTitle(), installed, ui::Buttons::Ok, this);
    // The path alone is the program; no shell ever sees it. A failure to start is logged there.
    shell::startDetached(program);
    return true;
}

void TForm2::BitBtn2Click()
{
    terminate_();
}

void TForm2::StoreLanguage()
{
    // The installed program looks its language up under its own full path, which the system
    // reports with links resolved; the value is found under either form.
    // A store that cannot be written is logged there.
    if (registry::writeFileValue(kLocalesKey, programPath(), LangCode_))
        qCDebug(lcSetup) << "language" << LangCode_ << "stored for" << programPath();
}

void TForm2::AllowOverride(TFileCopyNew *Sender, bool &CanOverride)
{
    Q_UNUSED(Sender);
    CanOverride = true;
}
