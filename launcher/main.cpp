// installmenu: the first program on the install medium. Starts the mouse
// driver's or the mail notifier's installer from the folders beside it.
#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "InstallerBox.h"
#include "TForm1.h"

namespace {

// On the medium, installmenu brings the Qt it needs in lib/ beside it, since
// Qt 6 only comes with the package it installs: the libraries are found
// through the program's run path, the platform plugin (X11 only) through
// the library path set here.
void UseCarriedQt()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString carried = QFileInfo(self.canonicalFilePath()).absolutePath() + QStringLiteral("/lib");
    if (!QFileInfo(carried + QStringLiteral("/platforms")).isDir()) return;
    QCoreApplication::addLibraryPath(carried);
    // A session that asks for another platform by name (Wayland) still has
    // an X server for X11 programs.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.contains("xcb")) qputenv("QT_QPA_PLATFORM", platform + ";xcb");
}

}  // namespace

int main(int argc, char** argv)
{
    UseCarriedQt();
    // The installers beside the launcher show their boxes through it where
    // the desktop has no dialog tool. Their words are taken before Qt looks
    // for options of its own among the arguments.
    if (argc > 1 && std::strcmp(argv[1], "--message") == 0) {
        if (argc != 5) {
            std::fputs("usage: installmenu --message info|error|question TITLE TEXT\n", stderr);
            return 2;
        }
        const QString kind = QString::fromLocal8Bit(argv[2]);
        const QString title = QString::fromLocal8Bit(argv[3]);
        const QString text = QString::fromLocal8Bit(argv[4]);
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        return installmenu::ShowInstallerBox(kind, title, text);
    }
    QApplication app(argc, argv);
    installmenu::TForm1 form;
    form.show();
    return app.exec();
}
