// Shows the program's windows on a real screen (e.g. under Xvfb) and saves
// a picture of each: sorbel_ui_preview <folder>. For looking, not testing.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "TempHome.h"
#include "UiTestSupport.h"
#include "led/LedAccess.h"
#include "ui/AccountForm.h"
#include "ui/DialogBoxes.h"
#include "ui/GroupForm.h"
#include "ui/OptionForm.h"
#include "ui/SetupForm.h"
#include "ui/WinsockForm.h"

using namespace sorbel;

namespace {

// The condition never holds, so this waits out its full time, 400 ms by default, and windows get
// the chance to appear and be drawn before a picture is taken.
void Settle(int ms = 400) { test::WaitUntil([] { return false; }, ms); }

// Window 0 stands for the whole screen, so the picture holds everything visible at that moment.
// That suits a menu with its submenu, but other windows have to be hidden first.
void Shoot(const QDir& out, const char* name)
{
    Settle();
    QApplication::primaryScreen()->grabWindow(0).save(out.filePath(QString::fromLatin1(name)));
}

// A picture of one window with its frame.
void ShootWindow(const QDir& out, const char* name, const QWidget& window)
{
    // Wait before reading the geometry: the window's final place and the size of its frame are
    // known only once it is really on the screen.
    Settle();
    const QRect frame = window.frameGeometry();
    QApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(out.filePath(QString::fromLatin1(name)));
}

}  // namespace

// The pictures are taken in sequence without app.exec(); events are handled only during the waits
// and while a dialog runs its own loop.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Windows are hidden and closed between pictures, and the last visible one going away must not
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    test::TempHome home;
    test::TestSettings settings;
    settings.accounts = {QStringLiteral("pop.example.org,ann,secret")};
    settings.ledDevice = QStringLiteral("screen");
    // The settings have to be on disk before Load() runs below.
    home.writeSettings(settings.Bytes());

    DialogBoxes boxes;
    WinsockForm form(&boxes);
    if (!form.Load()) return 1;
    form.SetStatusText(QStringLiteral("Check OK"));
    form.AppendHostTrace(QStringLiteral("->pop.example.org"));
    // These texts are put in by hand, so the picture needs no server's answer. The last line is a
    // POP3 STAT reply: 2 messages, 1604 bytes together.
    form.SetTranscript(QStringLiteral("+OK Dovecot ready.\r\n+OK\r\n+OK Logged in.\r\n+OK 2 1604\r\n"));
    form.ShowMainWindow();
    form.move(60, 60);
    Shoot(out, "main-window.png");

    auto* popup = form.findChild<QMenu*>(QStringLiteral("mPopupMenu"));
    // popup() returns at once, unlike exec(), so the code can go on to open the submenu and take
    // the picture.
    popup->popup(QPoint(420, 120));
    Settle();
    if (auto* connect = form.findChild<QMenu*>(QStringLiteral("mConnect"))) {
        popup->setActiveAction(connect->menuAction());
        // The submenu is placed from the popup's real geometry, hence the wait before it. With the
        // popup's top at 120, the submenu is asked to start at 150, along the popup's right edge.
        connect->popup(popup->geometry().topRight() + QPoint(0, 30));
    }
    Shoot(out, "popup-menu.png");
    popup->close();
    form.HideMainWindow();

    form.ShowConnectionPrompt();
    Shoot(out, "connection-prompt.png");
    form.EndSession();

    {
        // The block destroys this second form before the setup dialog is built.
        WinsockForm again(&boxes);
        again.Load();
        again.ShowAboutForm();
        Shoot(out, "about.png");
        again.EndSession();
    }

    SetupForm setup(boxes);
    setup.findChild<QComboBox*>(QStringLiteral("MethodCombo"))->setCurrentIndex(1);
    setup.findChild<QLineEdit*>(QStringLiteral("ServerText"))->setText(QStringLiteral("imap.example.org"));
    setup.findChild<QComboBox*>(QStringLiteral("ProtocolCombo"))->setCurrentIndex(1);
    setup.findChild<QLineEdit*>(QStringLiteral("NameText"))->setText(QStringLiteral("ann"));
    setup.findChild<QLineEdit*>(QStringLiteral("PasswordText"))->setText(QStringLiteral("secret"));
    setup.show();
    ShootWindow(out, "setup.png", setup);
    setup.CloseForShutdown();

    // The options dialog on each page, and its two editors.
    settings.accounts = {QStringLiteral("pop3s://pop.example.org,ann,secret"),
                         QStringLiteral("mail.example.net:110,bob.smith,pw"),
                         QStringLiteral("imap+starttls://imap.example.com,carol@example.com,pw"),
                         QStringLiteral("imaps://outlook.office365.com,dave@example.com,x")};
    QByteArray bytes = settings.Bytes();
    // Both replacements need the exact text, line ends included; where it is not found, the bytes
    // stay as they were. GroupCount has to agree with the number of GroupMember entries, here 1.
    bytes.replace("EnCheckDate=0\r\nDay=0", "EnCheckDate=1\r\nDay=14");
    bytes.replace("EnCheckGroup=0\r\nGroupCount=0",
                  "EnCheckGroup=1\r\nGroupCount=1\r\nGroupMember1=Bob,bob@example.org");
    home.writeSettings(bytes);
    LedAccess led(boxes, [] {});
    led.InitLEDDevice();
    OptionForm options(boxes, led, [] {});
    options.ShowOptions();
    auto* tabs = options.findChild<QTabWidget*>(QStringLiteral("OptionTab"));
    const char* pages[] = {"options-general.png", "options-accounts.png", "options-filter.png",
                           "options-desktop.png"};
    // Page i is saved under pages[i], so the names have to follow the order of the tabs, and the
    // bound has to match the array.
    for (int i = 0; i < 4; ++i) {
        tabs->setCurrentIndex(i);
        ShootWindow(out, pages[i], options);
    }
    tabs->setCurrentIndex(1);
    // The handler must be in place before the click below: the editor is modal, and click()
    // returns only after the handler has taken its picture and rejected the dialog.
    test::WhenShown(QStringLiteral("AccountForm"), [&out](QWidget* editor) {
        ShootWindow(out, "account-editor.png", *editor);
        static_cast<QDialog*>(editor)->reject();
    });
    options.findChild<QPushButton*>(QStringLiteral("EditCommand"))->click();
    test::WhenShown(QStringLiteral("AccountForm"), [&out](QWidget* editor) {
        editor->findChild<QLineEdit*>(QStringLiteral("AccountText"))->setText(QStringLiteral("imaps://imap.example.com"));
        editor->findChild<QLineEdit*>(QStringLiteral("IDText"))->setText(QStringLiteral("carol@example.com"));
        editor->findChild<QLineEdit*>(QStringLiteral("PasswordCommandText"))->setText(QStringLiteral("oauth2-token --account carol"));
        editor->findChild<QComboBox*>(QStringLiteral("MechanismCombo"))->setCurrentIndex(3);
        editor->findChild<QComboBox*>(QStringLiteral("ProtocolCombo"))->setFocus();
        ShootWindow(out, "account-editor-imap.png", *editor);
        static_cast<QDialog*>(editor)->reject();
    });
    options.findChild<QPushButton*>(QStringLiteral("AddCommand"))->click();
    test::WhenShown(QStringLiteral("GroupForm"), [&out](QWidget* editor) {
        ShootWindow(out, "group-editor.png", *editor);
        static_cast<QDialog*>(editor)->reject();
    });
    // Tab 1 is still current here; click() needs an enabled button, not a visible one.
    options.findChild<QPushButton*>(QStringLiteral("GrpEditCommand"))->click();
    options.CloseForShutdown();
    return 0;
}
