// Shows the program's windows on a real screen (e.g. under Xvfb) and saves
// a picture of each: sorbel_ui_preview <folder>. For looking, not testing.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "TempHome.h"
#include "UiTestSupport.h"
#include "ui/DialogBoxes.h"
#include "ui/SetupForm.h"
#include "ui/WinsockForm.h"

using namespace sorbel;

namespace {

void Settle(int ms = 400) { test::WaitUntil([] { return false; }, ms); }

void Shoot(const QDir& out, const char* name)
{
    Settle();
    QApplication::primaryScreen()->grabWindow(0).save(out.filePath(QString::fromLatin1(name)));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    test::TempHome home;
    test::TestSettings settings;
    settings.accounts = {QStringLiteral("pop.example.org,ann,secret")};
    settings.ledDevice = QStringLiteral("screen");
    home.writeSettings(settings.Bytes());

    DialogBoxes boxes;
    WinsockForm form(&boxes);
    if (!form.Load()) return 1;
    form.SetStatusText(QStringLiteral("Check OK"));
    form.AppendHostTrace(QStringLiteral("->pop.example.org"));
    form.SetTranscript(QStringLiteral("+OK Dovecot ready.\r\n+OK\r\n+OK Logged in.\r\n+OK 2 1604\r\n"));
    form.ShowMainWindow();
    form.move(60, 60);
    Shoot(out, "main-window.png");

    auto* popup = form.findChild<QMenu*>(QStringLiteral("mPopupMenu"));
    popup->popup(QPoint(420, 120));
    Settle();
    if (auto* connect = form.findChild<QMenu*>(QStringLiteral("mConnect"))) {
        popup->setActiveAction(connect->menuAction());
        connect->popup(popup->geometry().topRight() + QPoint(0, 30));
    }
    Shoot(out, "popup-menu.png");
    popup->close();
    form.HideMainWindow();

    form.ShowConnectionPrompt();
    Shoot(out, "connection-prompt.png");
    form.EndSession();

    {
        WinsockForm again(&boxes);
        again.Load();
        again.ShowAboutForm();
        Shoot(out, "about.png");
        again.EndSession();
    }

    SetupForm setup(boxes);
    setup.findChild<QComboBox*>(QStringLiteral("MethodCombo"))->setCurrentIndex(1);
    setup.findChild<QLineEdit*>(QStringLiteral("ServerText"))->setText(QStringLiteral("pop.example.org"));
    setup.findChild<QLineEdit*>(QStringLiteral("NameText"))->setText(QStringLiteral("ann"));
    setup.findChild<QLineEdit*>(QStringLiteral("PasswordText"))->setText(QStringLiteral("secret"));
    setup.show();
    Shoot(out, "setup.png");
    setup.CloseForShutdown();
    return 0;
}
