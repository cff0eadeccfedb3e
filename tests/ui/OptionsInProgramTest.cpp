// The options dialog as part of the running program: opened from the main
// window, saved into the started state, closed at the end of the program,
// and saved while a check waits for its server.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include "FakePop3Server.h"
#include "UiFixture.h"
#include "check/CheckSchedule.h"
#include "ui/OptionForm.h"

namespace sorbel::test {
namespace {

class OptionsInProgramTest : public UiTest {
protected:
    OptionForm* OpenOptions()
    {
        Button("OptionsCommand")->click();
        OptionForm* options = form->Options();
        EXPECT_NE(options, nullptr);
        EXPECT_TRUE(options && options->isVisible());
        return options;
    }
    template <class T> static T* In(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(OptionsInProgramTest, OptionsEntriesOpenOneDialogWhoseOkStartsChecking)
{
    Settings(0, {"pop.example.org,ann,pw"});
    Load();
    EXPECT_TRUE(Button("OptionsCommand")->isEnabled());
    EXPECT_TRUE(Action("nOptions")->isEnabled());
    ASSERT_FALSE(Find<CheckSchedule>("Timer1")->isActive());

    OptionForm* options = OpenOptions();
    Action("nOptions")->trigger();
    EXPECT_EQ(form->Options(), options);
    EXPECT_EQ(VisibleWindows("OptionForm").size(), 1);

    In<QPushButton>(options, "OKCommand")->click();
    EXPECT_FALSE(options->isVisible());
    // The started state, as Start leaves it, with the file saying so.
    EXPECT_TRUE(Find<CheckSchedule>("Timer1")->isActive());
    EXPECT_TRUE(Action("mStart")->isChecked());
    EXPECT_TRUE(Action("nStart")->isChecked());
    EXPECT_FALSE(Button("StartCommand")->isEnabled());
    EXPECT_FALSE(Action("mStop")->isChecked());
    EXPECT_TRUE(Button("StopCommand")->isEnabled());
    EXPECT_EQ(EnConnectIn(home.readSettings()), 1);
}

TEST_F(OptionsInProgramTest, EndingTheProgramClosesTheDialogAndItsEditor)
{
    Settings(0, {"pop.example.org,ann,pw"});
    Load();
    OptionForm* options = OpenOptions();
    In<QScrollBar>(options, "LightHScroll")->setValue(20);
    const QByteArray before = home.readSettings();
    bool editorWasOpen = false;
    WhenShown("AccountForm", [&](QWidget*) {
        editorWasOpen = true;
        form->EndSession();
    });
    In<QPushButton>(options, "AddCommand")->click();
    EXPECT_TRUE(editorWasOpen);
    EXPECT_TRUE(form->HasEnded());
    EXPECT_TRUE(VisibleWindows("AccountForm").isEmpty());
    EXPECT_TRUE(VisibleWindows("OptionForm").isEmpty());
    EXPECT_EQ(home.readSettings(), before) << "nothing is saved on the way out";
    EXPECT_EQ(In<QTableWidget>(options, "AccountMSFlexGrid")->rowCount(), 1);
}

// Options saved while a sweep waits for its server take effect from the
// next sweep: this one keeps the filters it started with.
TEST_F(OptionsInProgramTest, SavingDuringASweepChangesNothingHalfWay)
{
    FakePop3Server server;
    // An old message: an age filter switched on half-way, with the day
    // limit the sweep never read, would throw it away.
    const QByteArray old = "From: Bob <bob@example.org>\r\nDate: Tue, 15 Oct 2002 10:20:30 +0800\r\n"
                           "Message-ID: <old@example.org>\r\n";
    server.mailbox = {old};
    Settings(0, {server.serverName() + ",bob,pw"});
    Load();
    OptionForm* options = OpenOptions();

    bool savedInTheMiddle = false;
    server.respond = [&](const QByteArray& command) -> FakePop3Server::Reply {
        if (command != "TOP 1 0") return server.StandardReply(command);
        QTimer::singleShot(0, options, [&] {
            In<QCheckBox>(options, "ENDateCheck")->click();
            In<QPushButton>(options, "ApplyCommand")->click();
            savedInTheMiddle = IsOn(Program().EnCheckDate);
            server.SendToAll(FakePop3Server::TopReply(old));
        });
        return {};  // answered once the options are saved
    };
    Button("ConnectCommand")->click();
    EXPECT_TRUE(savedInTheMiddle);
    EXPECT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
    EXPECT_EQ(LedFile("trigger"), "timer");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
    EXPECT_TRUE(home.readSettings().contains("EnCheckDate=1"));
}

}  // namespace
}  // namespace sorbel::test
