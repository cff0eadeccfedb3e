// The Sorbel program itself, started as a process: one copy per settings
// folder, and SIGTERM ending it like the end of the desktop session.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <map>

#include "FakeLeds.h"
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

    // Waits until the program has put up a message box holding `text`.
    bool WaitForBox(QProcess* p, const QString& text)
    {
        return WaitUntil([&] {
            stderr_[p] += p->readAllStandardError();
            return stderr_[p].contains("up: \"" + text.toUtf8());
        }, kCapMs);
    }
    QByteArray Stderr(QProcess* p)
    {
        stderr_[p] += p->readAllStandardError();
        return stderr_[p];
    }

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

}  // namespace
}  // namespace sorbel::test
