// The launcher against a medium in a temporary folder. Each installer is a
// shell script that appends the folder it was started in to a record file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "TForm1.h"

namespace installmenu {
namespace {

// Clicks the launcher dialog's own buttons and judges it by outside signs: the lines installers
// leave in a record file, the current directory and the windows on show. The fixture makes two
// temporary folders, one as the medium and one for the record and release files, and passes those
// file paths to the installers through the environment. Installers run as separate processes, so a
// test clicks first and then polls the record with WaitForRecords. A press that starts an
// installer also moves the whole test process into that installer's folder, so TearDown goes back
// to where the test began.
constexpr int kPatienceMs = 30000;

class TForm1Test : public ::testing::Test {
protected:
    // The environment is set before a form exists because a started installer inherits it from
    // this process.
    void SetUp() override
    {
        ASSERT_TRUE(medium.isValid());
        ASSERT_TRUE(scratch.isValid());
        startDir = QDir::currentPath();
        qputenv("INSTALLMENU_TEST_RECORD", QFile::encodeName(RecordPath()));
        qputenv("INSTALLMENU_TEST_RELEASE", QFile::encodeName(scratch.filePath("release")));
    }

    // The current directory belongs to the process, not to the test. Left inside the medium, it
    // would carry over to the next test and name a folder that is deleted with the fixture.
    void TearDown() override { QDir::setCurrent(startDir); }

    // Canonical because the installers report their folder with pwd -P, which resolves symbolic
    // links; a temporary folder reached through a link would not compare equal. The closing slash
    // lets callers append a folder name directly.
    QString MediumFolder() const { return QDir(medium.path()).canonicalPath() + '/'; }
    QString RecordPath() const { return scratch.filePath("record"); }

    // An installer that records its working folder; with `waits` it then
    // stays running until the test releases it or ends (a minute at most)
    // and records "finished".
    void AddInstaller(const QString& folder, bool waits = false) const
    {
        // A failed ASSERT in here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QDir(medium.path()).mkpath(folder));
        QFile script(medium.filePath(folder + "/Setup.exe"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        QByteArray text = "#!/bin/sh\npwd -P >> \"$INSTALLMENU_TEST_RECORD\"\n";
        // The first record line creates the file the loop checks for. That file vanishes with the
        // scratch folder, which is how a running script learns that the test is over; 600 rounds
        // of 0.1 s make up the minute.
        if (waits) {
            text += "n=0\n"
                    "while [ -e \"$INSTALLMENU_TEST_RECORD\" ] && [ ! -e \"$INSTALLMENU_TEST_RELEASE\" ] &&\n"
                    "      [ $n -lt 600 ]; do\n"
                    "  sleep 0.1; n=$((n+1))\n"
                    "done\n"
                    "echo finished >> \"$INSTALLMENU_TEST_RECORD\"\n";
        }
        script.write(text);
        // Closing flushes the buffered text, so the script is complete on disk before a button can
        // start it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QStringList Records() const
    {
        QFile file(RecordPath());
        // No record file yet means that no installer has run, which is an empty list and not an
        // error.
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Each line ends in a newline, so the empty part after the last one is dropped: "a\n"
        // gives one record, not two.
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits until `count` installers have recorded their start.
    QStringList WaitForRecords(qsizetype count) const
    {
        (void)QTest::qWaitFor([&] { return Records().size() >= count; }, kPatienceMs);
        // A timeout is not reported here: the caller gets the short list, and its own comparison
        // fails and shows what was recorded.
        return Records();
    }

    static QPushButton* Button(QWidget& form, const char* name)
    {
        // Null if no child has that object name, so the form has to keep the names Button1 to
        // Button3.
        return form.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QTemporaryDir medium;
    // Kept apart from the medium, so the record and release files do not turn up in the folder the
    // launcher works on.
    QTemporaryDir scratch;
    QString startDir;
};

TEST_F(TForm1Test, DialogLayout)
{
    TForm1 form(MediumFolder());
    EXPECT_EQ(form.objectName(), "TForm1");
    EXPECT_EQ(form.windowTitle(), "Tarvin Install");
    EXPECT_EQ(form.size(), QSize(217, 147));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Expected {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {
        {"Button1", "Mouse Driver", QRect(13, 19, 185, 25)},
        {"Button2", "Velko Driver", QRect(13, 68, 185, 25)},
        {"Button3", "Exit", QRect(13, 110, 185, 25)},
    };
    for (const Expected& expected : buttons) {
        QPushButton* button = Button(form, expected.name);
        // Has to stop the test, because the next checks read through the pointer.
        ASSERT_NE(button, nullptr) << expected.name;
        EXPECT_EQ(button->text(), expected.caption);
        EXPECT_EQ(button->geometry(), expected.geometry) << expected.name;
    }

    // Without a folder given, the launcher's folder is the program's own,
    // wherever the current directory is.
    QDir::setCurrent(medium.path());
    EXPECT_EQ(TForm1().LauncherFolder(), QCoreApplication::applicationDirPath() + '/');
}

TEST_F(TForm1Test, MouseDriverStartsItsInstallerInTheMouseFolderWithoutWaiting)
{
    // If the click waited for this installer, "finished" would already be in the record when it
    // returned, and the comparison with a single line would fail.
    AddInstaller("Mouse", /*waits=*/true);
    TForm1 form(MediumFolder());
    form.show();
    Button(form, "Button1")->click();
    // The click is back while the installer still runs.
    EXPECT_EQ(WaitForRecords(1), QStringList{MediumFolder() + "Mouse"});
    EXPECT_EQ(QDir::currentPath(), MediumFolder() + "Mouse");
    EXPECT_TRUE(form.isVisible());
    // Creating the file is the whole signal: the script looks only for its existence, so nothing
    // is written to it.
    QFile release(scratch.filePath("release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    EXPECT_EQ(WaitForRecords(2), (QStringList{MediumFolder() + "Mouse", "finished"}));
}

TEST_F(TForm1Test, VelkoDriverAfterMouseDriverFindsItsInstallerFromTheOwnFolder)
{
    AddInstaller("Mouse");
    AddInstaller("VELKO");
    // Paths relative to the current directory would work for the first
    // press only.
    QDir::setCurrent(medium.path());
    TForm1 form(MediumFolder());
    Button(form, "Button1")->click();
    // Waiting here fixes the order of the lines. Two installers started back to back could append
    // in either order, and records[1] must be the second press.
    ASSERT_EQ(WaitForRecords(1).size(), 1);
    Button(form, "Button2")->click();
    const QStringList records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1], MediumFolder() + "VELKO");
    EXPECT_EQ(QDir::currentPath(), MediumFolder() + "VELKO");
}

TEST_F(TForm1Test, TwoPressesStartTheInstallerTwice)
{
    AddInstaller("VELKO");
    TForm1 form(MediumFolder());
    Button(form, "Button2")->click();
    // This press happens with the current directory already in VELKO. Both lines are equal, so
    // their order does not matter.
    Button(form, "Button2")->click();
    EXPECT_EQ(WaitForRecords(2), QStringList(2, MediumFolder() + "VELKO"));
}

TEST_F(TForm1Test, MissingInstallerLeavesEverythingAsItWas)
{
    struct Case {
        const char* what;
        void (*prepare)(const QDir& medium);
    } cases[] = {
        {"no VELKO folder", [](const QDir&) {}},
        {"VELKO without Setup.exe", [](const QDir& m) { m.mkpath("VELKO"); }},
        {"Setup.exe is a folder", [](const QDir& m) { m.mkpath("VELKO/Setup.exe"); }},
    };
    for (const Case& c : cases) {
        QTemporaryDir fresh;
        c.prepare(QDir(fresh.path()));
        // Each case begins in startDir, so a change of directory in one case cannot spill into the
        // next.
        QDir::setCurrent(startDir);
        TForm1 form(QDir(fresh.path()).canonicalPath() + '/');
        form.show();
        // Counted after show(), so the form itself is included and one more top-level window, such
        // as a message box, would change the number.
        const int windowsBefore = int(QApplication::topLevelWidgets().size());
        Button(form, "Button2")->click();
        EXPECT_EQ(QDir::currentPath(), startDir) << c.what;
        EXPECT_TRUE(form.isVisible()) << c.what;
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << c.what;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
    }
}

TEST_F(TForm1Test, InstallerWithoutTheRunBitStartsNothingAndSaysWhy)
{
    AddInstaller("VELKO");
    // setPermissions replaces the whole set, so naming only read and write takes the run bit away.
    QFile::setPermissions(medium.filePath("VELKO/Setup.exe"), QFile::ReadOwner | QFile::WriteOwner);
    AddInstaller("Mouse");
    TForm1 form(MediumFolder());
    form.show();

    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer poll;
    // The box is modal, so click() returns only once it is closed. The timer fires inside the
    // box's own event loop, notes text and icon, then closes it; with no box the text stays empty
    // and the check below fails.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownIcon = box->icon();
            box->done(0);
        }
    });
    poll.start(10);
    Button(form, "Button2")->click();
    poll.stop();

    EXPECT_TRUE(shownText.startsWith(MediumFolder() + "VELKO/Setup.exe cannot be started: it is not marked as a program."))
        << shownText.toStdString();
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_EQ(QDir::currentPath(), startDir);
    EXPECT_TRUE(form.isVisible());
    // Only the installer that may run ever records.
    Button(form, "Button1")->click();
    EXPECT_EQ(WaitForRecords(1), QStringList{MediumFolder() + "Mouse"});
}

TEST_F(TForm1Test, ReturnPressesTheFocusedButtonAndEscapeCloses)
{
    AddInstaller("VELKO");
    TForm1 form(MediumFolder());
    form.show();
    // setFocus() takes effect at once only in the active window, so the form is made active first.
    QApplication::setActiveWindow(&form);
    Button(form, "Button2")->setFocus();
    QTest::keyClick(Button(form, "Button2"), Qt::Key_Return);
    EXPECT_EQ(WaitForRecords(1), QStringList{MediumFolder() + "VELKO"});
    EXPECT_TRUE(form.isVisible());

    Button(form, "Button3")->setFocus();
    // Key_Enter is the keypad's key and Key_Return the main one; both have to press the focused
    // button.
    QTest::keyClick(Button(form, "Button3"), Qt::Key_Enter);
    EXPECT_FALSE(form.isVisible()) << "Enter on Exit";

    TForm1 again(MediumFolder());
    again.show();
    QApplication::setActiveWindow(&again);
    Button(again, "Button1")->setFocus();
    QTest::keyClick(Button(again, "Button1"), Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible()) << "Escape";
    EXPECT_EQ(Records().size(), 1) << "Escape started nothing";
}

// A launcher whose change of directory fails once, as when the medium goes
// away between the look for the installer and the start.
class FailingChdirForm : public TForm1 {
public:
    using TForm1::TForm1;
    // Changes of directory still to fail: with 1 the first press fails and the next goes through.
    int failures = 1;

protected:
    int ChangeDirectory(const QString& folder) override
    {
        if (failures > 0) {
            --failures;
            // The error travels as the return value, not through errno.
            return ENOENT;
        }
        return TForm1::ChangeDirectory(folder);
    }
};

TEST_F(TForm1Test, DirectoryThatCannotBeEnteredShowsTheSystemErrorAndStartsNothing)
{
    AddInstaller("VELKO");
    AddInstaller("Mouse");
    FailingChdirForm form(MediumFolder());
    form.show();

    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownIcon = box->icon();
            box->done(0);
        }
    });
    poll.start(10);
    Button(form, "Button2")->click();
    poll.stop();

    EXPECT_EQ(shownText, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
    EXPECT_EQ(QDir::currentPath(), startDir);
    EXPECT_TRUE(form.isVisible());

    // The launcher goes on working; only the installer started afterwards
    // ever records.
    Button(form, "Button1")->click();
    EXPECT_EQ(WaitForRecords(1), QStringList{MediumFolder() + "Mouse"});
}

TEST_F(TForm1Test, ExitEndsTheProgram)
{
    TForm1 form(MediumFolder());
    form.show();
    // The program's own set-up: the event loop ends with the last window.
    QApplication::setQuitOnLastWindowClosed(true);
    // A zero timer runs only when the event loop does, so the click comes after exec() has begun
    // and its quit is not lost.
    QTimer::singleShot(0, &form, [&form] { Button(form, "Button3")->click(); });
    // Keeps a broken Exit button from hanging the run: the loop then ends with 1, which the check
    // for 0 turns into a failure.
    QTimer::singleShot(kPatienceMs, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace installmenu
