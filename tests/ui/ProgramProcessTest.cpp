// The Sorbel program itself, started as a process: one copy per settings
// folder, and SIGTERM ending it like the end of the desktop session.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>

#include "FakeLeds.h"
#include "SmallDisk.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace sorbel::test {
namespace {

// A sanitizer build of a Qt program on a machine running many tests at once
// takes seconds to start and to end; every wait below is for a condition,
// and this is only where it gives up.
constexpr int kCapMs = 60000;

class ProgramProcess : public ::testing::Test {
protected:
    void WriteSettings(int enConnect)
    {
        TestSettings settings;  // POP3 without accounts
        settings.enConnect = enConnect;
        settings.ledDevice = led_;
        QFile file(home_.filePath("config/sorbel/Dovra.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings.Bytes());
    }

    void SetUp() override
    {
        QDir(home_.path()).mkpath("config/sorbel");
        QDir(home_.path()).mkpath("runtime");
        QFile::setPermissions(home_.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteSettings(0);  // stopped: no check runs
    }
    void TearDown() override
    {
        for (QProcess* p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcess* Start()
    {
        auto* p = new QProcess;
        started_.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SORBEL_LEDS_ROOT", leds_.root());
        // The program says on stderr which message box is up.
        env.insert("QT_LOGGING_RULES", "sorbel.messagebox.info=true");
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(SORBEL_PROGRAM), {});
        EXPECT_TRUE(p->waitForStarted(kCapMs));
        return p;
    }

    // The first copy holds the lock; from then on SIGTERM ends it orderly.
    bool WaitUntilRunning()
    {
        return WaitUntil([&] { return QFile::exists(home_.filePath("config/sorbel/Sorbel.lock")); },
                         kCapMs);
    }

    // Waits until the program has put up a message box holding `text`;
    // false at once when it ends without.
    bool WaitForBox(QProcess* p, const QString& text)
    {
        const auto shown = [&] { return Stderr(p).contains("up: \"" + text.toUtf8()); };
        WaitUntil([&] { return shown() || p->state() == QProcess::NotRunning; }, kCapMs);
        p->waitForReadyRead(0);
        return shown();
    }
    QByteArray Stderr(QProcess* p)
    {
        stderr_[p] += p->readAllStandardError();
        return stderr_[p];
    }

    QString Folder() const { return home_.filePath("config/sorbel"); }

    QTemporaryDir home_;
    FakeLeds leds_;
    QString led_ = leds_.Add("input5::mail");
    std::vector<QProcess*> started_;
    std::map<QProcess*, QByteArray> stderr_;
};

TEST_F(ProgramProcess, SecondCopyEndsSilentlyAndSigtermEndsTheFirstWithTheLedOff)
{
    QProcess* first = Start();
    ASSERT_TRUE(WaitUntilRunning());
    ASSERT_EQ(first->state(), QProcess::Running) << Stderr(first).toStdString();

    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(kCapMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
    EXPECT_EQ(first->state(), QProcess::Running);

    // SIGTERM: no question (it would never be answered here), LED off.
    FakeLeds::Write(led_, "trigger", "timer");
    FakeLeds::Write(led_, "brightness", "1");
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(FakeLeds::Read(led_, "trigger"), "none");
    EXPECT_EQ(FakeLeds::Read(led_, "brightness"), "0");

    // The lock went with it: the next start is a first copy again.
    EXPECT_FALSE(QFile::exists(home_.filePath("config/sorbel/Sorbel.lock")));
    QProcess* third = Start();
    EXPECT_TRUE(WaitUntilRunning());
    EXPECT_EQ(third->state(), QProcess::Running);
}

// The start-up check's message box is up ("Connecting data is empty."),
// nobody answers it, and the session ends: the box goes and so does the
// program.
TEST_F(ProgramProcess, SigtermEndsTheProgramWhileAMessageBoxIsUp)
{
    WriteSettings(1);
    QProcess* first = Start();
    ASSERT_TRUE(WaitForBox(first, "Connecting data is empty.")) << Stderr(first).toStdString();
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(kCapMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(FakeLeds::Read(led_, "trigger"), "none");
}

// A configured LED that is missing: its start-up warning is up when the
// session ends. No second box opens, the LED that was never opened is not
// touched (not even when it has turned up since), and the program ends.
TEST_F(ProgramProcess, SigtermWhileTheMissingLedWarningIsUpEndsWithoutAnotherBox)
{
    for (const bool turnsUp : {false, true}) {
        SCOPED_TRACE(turnsUp ? "the LED turns up while the box is up" : "the LED stays missing");
        const QString missing = leds_.root() + (turnsUp ? "/late::mail" : "/gone::mail");
        led_ = missing;
        WriteSettings(1);
        QProcess* program = Start();
        ASSERT_TRUE(WaitForBox(program, "Warning : No Velko Device")) << Stderr(program).toStdString();
        if (turnsUp) {
            leds_.Add("late::mail");
            FakeLeds::Write(missing, "trigger", "timer");
        }
        ::kill(pid_t(program->processId()), SIGTERM);
        WaitUntil([&] { return program->state() == QProcess::NotRunning || Stderr(program).count("up: ") > 1; },
                  kCapMs);
        ASSERT_EQ(Stderr(program).count("up: "), 1) << Stderr(program).toStdString();
        ASSERT_EQ(program->state(), QProcess::NotRunning);
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        if (turnsUp) {
            EXPECT_EQ(FakeLeds::Read(missing, "trigger"), "timer");
            EXPECT_EQ(FakeLeds::Read(missing, "brightness"), "0");
        }
    }
}

// A settings folder that takes no lock file is not "another copy is
// running": the user is told which folder and why, and the program ends
// with a failure status. (SIGTERM stands in for the user's OK here.)
TEST_F(ProgramProcess, SettingsFolderThatTakesNoLockIsAnErrorTheUserSees)
{
    enum class State { NotAFolder, Full, ReadOnlyWithACrashedCopysLock };
    const struct {
        State state;
        const char* reason;
    } cases[] = {
        {State::Full, "No space left on device"},
        {State::ReadOnlyWithACrashedCopysLock, "Read-only file system"},
        {State::NotAFolder, "Not a directory"},  // last: it replaces the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A disk of 64 KiB over the settings folder: the states a user's
        // disk can be in (full, read-only).
        std::unique_ptr<SmallDisk> disk;
        if (c.state == State::NotAFolder) {
            QDir(Folder()).removeRecursively();
            QFile plain(Folder());
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        } else {
            disk = std::make_unique<SmallDisk>(64 * 1024, Folder());
            if (!disk->mounted()) {
                std::cout << "[  SKIPPED ] " << c.reason << ": cannot mount a tmpfs ("
                          << disk->skipReason().toStdString() << ")\n";
                continue;
            }
            WriteSettings(0);
            if (c.state == State::Full) {
                disk->Fill();
            } else {
                QProcess* crashed = Start();
                // Killed once its lock names it (an empty lock is one being written).
                ASSERT_TRUE(WaitUntil([&] { return QFileInfo(Folder() + "/Sorbel.lock").size() > 0; },
                                      kCapMs));
                crashed->kill();
                ASSERT_TRUE(crashed->waitForFinished(kCapMs));
                ASSERT_TRUE(QFile::exists(Folder() + "/Sorbel.lock"));
                ASSERT_TRUE(disk->MakeReadOnly()) << disk->skipReason().toStdString();
            }
        }

        QProcess* program = Start();
        ASSERT_TRUE(WaitForBox(program, "Start error")) << Stderr(program).toStdString();
        EXPECT_TRUE(Stderr(program).contains("Folder : " + QFile::encodeName(Folder()) + "\\nReason : " +
                                             c.reason))
            << Stderr(program).toStdString();
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(kCapMs));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 1);
    }
}

}  // namespace
}  // namespace sorbel::test
