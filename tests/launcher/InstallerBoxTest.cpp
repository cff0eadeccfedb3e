// The boxes installmenu shows for the installers beside it, answered the
// way a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "InstallerBox.h"

namespace installmenu {
namespace {

struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    bool seen = false;
};

// Shows the box and presses `answer` once it is up; what the box showed
// and the status it gave.
std::pair<Shown, int> Answer(const QString& kind, const QString& text, QMessageBox::StandardButton answer)
{
    Shown shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || shown.seen) return;
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat(), true};
        box->button(answer)->click();
    });
    poll.start(10);
    const int status = ShowInstallerBox(kind, QStringLiteral("Velko Driver Setup"), text);
    return {shown, status};
}

TEST(InstallerBoxTest, EachKindShowsItsIconAndButtonsAndGivesTheAnswer)
{
    struct Case {
        const char* kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
        int status;
    } cases[] = {
        {"info", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, 0},
        {"error", QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0},
        {"question", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, 0},
        {"question", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 1},
    };
    // What apt-get says may look like markup; it is shown as it is.
    const QString text = QStringLiteral("Sorbel could not be installed.\n\nE: <b>Unmet</b> dependencies & more");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " answered " + std::to_string(c.answer));
        const auto [shown, status] = Answer(c.kind, text, c.answer);
        ASSERT_TRUE(shown.seen);
        EXPECT_EQ(shown.title, "Velko Driver Setup");
        EXPECT_EQ(shown.text, text);
        EXPECT_EQ(shown.format, Qt::PlainText);
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(status, c.status);
    }
}

TEST(InstallerBoxTest, UnknownKindShowsNothing)
{
    const auto [shown, status] = Answer("warning", "text", QMessageBox::Ok);
    EXPECT_FALSE(shown.seen);
    EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace installmenu
