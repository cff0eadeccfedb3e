// The local mail store check against a real Maildir in a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "RecordingUi.h"
#include "TempHome.h"
#include "check/LocalStoreCheck.h"
#include "settings/ProgramValues.h"

namespace sorbel {
namespace {

// A file that cannot be opened reads as empty, so a log that was never written fails a comparison
// instead of stopping the test.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own home and its own Maildir with the three standard folders, and the check
// finds the Maildir through the MAILDIR variable. RecordingUi collects what the check shows, so
// the tests compare calls and counts rather than a real light.
class LocalStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(maildir_.path() + "/new");
        QDir().mkpath(maildir_.path() + "/cur");
        QDir().mkpath(maildir_.path() + "/tmp");
        qputenv("MAILDIR", QFile::encodeName(maildir_.path()));
        home_.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=4",
                                        "DarkDelay=5", "", "[Group]", "EnCheckGroup=1",
                                        "GroupCount=1", "GroupMember1=Ann,ann@example.org", "",
                                        "[Date]", "EnCheckDate=1", "Day=2"}));
    }
    // The variable belongs to the whole process and would otherwise still name this test's folder
    // after maildir_ has deleted it.
    void TearDown() override { qunsetenv("MAILDIR"); }

    // Writes one message at a path relative to the Maildir, so the caller picks the folder and
    // flags: "cur/3.host:2,S" is a seen message. An empty id leaves the Message-ID header out. A
    // failed ASSERT here ends only this function, not the calling test.
    void Deliver(const QString& relPath, const QString& from, const QString& id,
                 const QDate& received, const QString& timeAndZone = "10:00:00 +0000")
    {
        QFile f(maildir_.path() + "/" + relPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The C locale keeps day and month names in English, as mail headers need, whatever the
        // machine's language.
        QString text = "Received: from mx by local; " +
                       QLocale::c().toString(received, "ddd, d MMM yyyy") + " " + timeAndZone +
                       "\nFrom: " + from + "\n";
        if (!id.isEmpty()) text += "Message-ID: <" + id + ">\n";
        text += "Subject: hi\n\nbody\n";
        f.write(text.toUtf8());
    }

    test::TempHome home_;
    QTemporaryDir maildir_;
    test::RecordingUi ui_;
};

TEST_F(LocalStore, AlertsOnceForUnreadMailThatPassesTheFilters)
{
    Program().EnCheckGroup = kOn;
    const QDate today = QDate::currentDate();
    Deliver("new/1.host", "Ann <ann@example.org>", "a1@x", today);
    Deliver("new/2.host", "bob@example.org", "b1@x", today);             // not a member
    Deliver("cur/3.host:2,S", "ann@example.org", "a2@x", today);         // read already
    Deliver("cur/4.host:2,F", "ann@example.org", "", today.addDays(-1));  // unread, no id

    LocalStoreCheck check(ui_);
    check.CheckOutlookExpress();
    // The count is taken before the group filter: 1, 2 and 4 are unread, 3 carries the S flag.
    // Only 1 and 4 come from the member, and these two share one alert.
    EXPECT_EQ(ui_.transcript, "You have 3 unread messages.");
    ASSERT_EQ(ui_.ledCalls.size(), 1u);
    EXPECT_EQ(ui_.ledCalls[0].onOff, kOn);
    EXPECT_EQ(ui_.ledCalls[0].light, 4);
    EXPECT_EQ(ui_.ledCalls[0].dark, 5);
    EXPECT_EQ(ui_.alerts, 1);
    // The message without a Message-ID is logged by its file name with the flags cut off, "4.host"
    // from "4.host:2,F", so a later change of flags does not make it look new.
    EXPECT_EQ(ReadFile(home_.logFile()), "a1@x\r\n4.host\r\n");
    // The messages that lit the LED, for the desktop's notification.
    ASSERT_EQ(ui_.reported.size(), 1u);
    EXPECT_EQ(ui_.reported[0], (QVector<NewMailItem>{{"Ann <ann@example.org>", "hi", maildir_.path()},
                                                     {"ann@example.org", "hi", maildir_.path()}}));

    check.CheckOutlookExpress();  // the same unread mail: nothing new
    ASSERT_EQ(ui_.ledCalls.size(), 2u);
    EXPECT_EQ(ui_.ledCalls[1].onOff, kOff);
    EXPECT_EQ(ui_.alerts, 1);
    EXPECT_EQ(ui_.reported.size(), 1u);
}

// Kept on until the mail is seen, the light outlasts a check that finds
// nothing new; new mail lights it again as always.
TEST_F(LocalStore, NothingNewLeavesAKeptLightOn)
{
    home_.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=4", "DarkDelay=5", "",
                                    "[Desktop]", "ReadElsewhereOff=1", "Notify=2", "MailCommand=",
                                    "KeepLight=1", "", "[Connect]", "EnConnect=1"}));
    Deliver("new/1.host", "ann@example.org", "a1@x", QDate::currentDate());
    LocalStoreCheck check(ui_);
    check.CheckOutlookExpress();
    check.CheckOutlookExpress();  // nothing new
    Deliver("new/2.host", "ann@example.org", "a2@x", QDate::currentDate());
    check.CheckOutlookExpress();
    // Three checks but two LED calls: the middle one must not touch the light at all, not even to
    // switch it off.
    ASSERT_EQ(ui_.ledCalls.size(), 2u);
    EXPECT_EQ(ui_.ledCalls[0].onOff, kOn);
    EXPECT_EQ(ui_.ledCalls[1].onOff, kOn);
    EXPECT_EQ(ui_.alerts, 2);
}

TEST_F(LocalStore, IdentifiersWithLineBreaksAlertOnce)
{
    // A unique name may hold any byte but "/", and a Message-ID a lone CR:
    // each must still be found in the log at the next check.
    const QDate today = QDate::currentDate();
    Deliver("new/1.host\nsecond", "ann@example.org", "", today);
    Deliver("new/2.host", "ann@example.org", "a\rb@x", today);
    LocalStoreCheck check(ui_);
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 1);
    const QByteArray log = ReadFile(home_.logFile());
    // Two entries, each ended by CR LF, account for both counts; a raw break from inside an
    // identifier would raise one of them.
    EXPECT_EQ(log.count('\n'), 2);
    EXPECT_EQ(log.count('\r'), 2);

    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 1);
    EXPECT_EQ(ui_.ledCalls.back().onOff, kOff);
    // An identical log shows that both identifiers were recognised, not appended a second time.
    EXPECT_EQ(ReadFile(home_.logFile()), log);
}

TEST_F(LocalStore, IdentifiersThatDifferOnlyInAnEightBitByteStayDifferent)
{
    Program().EnCheckGroup = kOn;
    const QByteArray received =
        "Received: from mx by local; " + QLocale::c().toString(QDate::currentDate(), "ddd, d MMM yyyy").toLatin1() +
        " 10:00:00 +0000\nFrom: ann@example.org\n";
    // Deliver would encode the id as UTF-8, but this test needs the single raw byte in the file.
    // Neither 0xE9 nor 0xE8 is valid UTF-8 here, so a lossy decoding could turn both ids into the
    // same text and the second message would pass for one already logged.
    const auto put = [&](const char* name, const QByteArray& id) {
        QFile f(maildir_.path() + "/new/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(received + "Message-ID: <" + id + ">\nSubject: hi\n\nbody\n");
    };
    put("1.host", "caf\xe9@x");
    LocalStoreCheck check(ui_);
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 1);
    put("2.host", "caf\xe8@x");
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 2);
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 2);
}

TEST_F(LocalStore, ReceivedDateInEveryCommonForm)
{
    // Mail received today, in a file last changed a month ago (moved over
    // from another machine): the stamp, not the file, tells its age.
    Program().EnCheckDate = kOn;
    const QDate today = QDate::currentDate();
    // In turn: a trailing comment, two named zones, a time without seconds, and a header folded
    // onto a second line.
    const QString forms[] = {"10:00:00 +0000 (UTC)", "10:00:00 GMT", "10:00:00 EDT",
                             "10:00 -0000", "10:00:00\n\t+0100 (CET)"};
    int n = 0;
    for (const QString& form : forms) {
        SCOPED_TRACE(form.toStdString());
        const QString path = QStringLiteral("new/%1.host").arg(++n);
        // Each round needs an id of its own, since one already logged would raise no alert.
        Deliver(path, "ann@example.org", QStringLiteral("r%1@x").arg(n), today, form);
        QFile file(maildir_.path() + "/" + path);
        // ReadWrite keeps the content, where WriteOnly alone would truncate the message;
        // setFileTime needs the file open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                     QFileDevice::FileModificationTime));
        file.close();
        LocalStoreCheck check(ui_);
        check.CheckOutlookExpress();
        // A check with new mail alerts once, so the total equals the number of forms tried; a form
        // that is not understood leaves it one behind.
        EXPECT_EQ(ui_.alerts, n);
    }
}

TEST_F(LocalStore, AgeFilterAndMissingStore)
{
    Program().EnCheckDate = kOn;
    // Three days old against the Day=2 that SetUp wrote, so the filter drops it although it is
    // unread.
    Deliver("new/1.host", "ann@example.org", "old@x", QDate::currentDate().addDays(-3));
    LocalStoreCheck check(ui_);
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.alerts, 0);
    EXPECT_EQ(ui_.ledCalls.back().onOff, kOff);

    // The same checker is used again, so this also needs MAILDIR to be read at each check and not
    // just at construction.
    qputenv("MAILDIR", QFile::encodeName(maildir_.path() + "/missing"));
    check.CheckOutlookExpress();
    EXPECT_EQ(ui_.warnings, QStringList{"Canceled login Outlook Express !"});
    EXPECT_EQ(ui_.ledCalls.back().onOff, kOff);
}

}  // namespace
}  // namespace sorbel
