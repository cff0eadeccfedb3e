#include "TForm1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

#include "ui/ScreenCentre.h"

namespace installmenu {

QString OwnFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

TForm1::TForm1(QString launcherFolder)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      launcherFolder_(std::move(launcherFolder))
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tarvin Install"));
    setFixedSize(217, 147);
    // The buttons were placed for a small 8-point face.
    QFont face(QStringLiteral("MS Sans Serif"));
    face.setStyleHint(QFont::SansSerif);
    face.setPointSize(8);
    setFont(face);

    connect(AddButton("Button1", QStringLiteral("Mouse Driver"), QRect(13, 19, 185, 25)),
            &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(AddButton("Button2", QStringLiteral("Velko Driver"), QRect(13, 68, 185, 25)),
            &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(AddButton("Button3", QStringLiteral("Exit"), QRect(13, 110, 185, 25)),
            &QPushButton::clicked, this, &TForm1::Button3Click);

    sorbel::CentreOnScreen(*this);
}

QPushButton* TForm1::AddButton(const char* name, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Return presses the button that has the focus, as in a dialog.
    button->setAutoDefault(true);
    return button;
}

void TForm1::Button1Click()
{
    StartInstaller(QStringLiteral("Mouse"));
}

void TForm1::Button2Click()
{
    StartInstaller(QStringLiteral("VELKO"));
}

void TForm1::Button3Click()
{
    close();
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves, as a dialog's Cancel would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

int TForm1::ChangeDirectory(const QString& folder)
{
    return ::chdir(QFile::encodeName(folder).constData()) == 0 ? 0 : errno;
}

void TForm1::StartInstaller(const QString& folderName)
{
    const QString folder = launcherFolder_ + folderName;
    const QString installer = folder + QStringLiteral("/Setup.exe");
    // A medium without this installer simply has nothing to start.
    const QFileInfo file(installer);
    if (!file.exists() || file.isDir()) return;
    // A copy through a file system or tool that drops permissions loses the
    // run bit, and the start would fail without a word.
    if (!file.isExecutable()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QStringLiteral("%1 cannot be started: it is not marked as a program.\n\n"
                                            "The medium was probably copied through a file system "
                                            "that drops that mark. Copy it again keeping the "
                                            "permissions, or start the installer in a terminal "
                                            "with:\nsh '%1'")
                                 .arg(QDir::toNativeSeparators(installer)));
        return;
    }

    // The installer may look for its files relative to where it is started.
    if (const int error = ChangeDirectory(folder)) {
        QMessageBox::critical(this, QCoreApplication::applicationName(),
                              QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    // The launcher stays open for the other installer: it neither waits for
    // this one nor reports whether it could start.
    QProcess::startDetached(installer, {}, folder);
}

}  // namespace installmenu
