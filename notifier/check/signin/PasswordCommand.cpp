#include "check/signin/PasswordCommand.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <signal.h>
#include <unistd.h>

#include "check/signin/SignInWait.h"

namespace sorbel {

namespace {

void Wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// The whole process group: a shell's children go too.
void StopGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(2000);
}

}  // namespace

CommandSecret PasswordCommand::Run(const QString& command, int timeLimitMs)
{
    CommandSecret result;
    const QString named = QStringLiteral("The password command \"%1\" ").arg(command);

    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), command});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own has no controlling terminal: a command that
    // would ask on one fails at once instead of waiting for an answer no
    // one can give. It also makes the command the leader of a group that
    // can be stopped whole.
    process.setChildProcessModifier([] { ::setsid(); });

    QByteArray output;
    bool tooLong = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        QByteArray chunk = process.readAllStandardOutput();
        if (output.size() + chunk.size() > kMaxOutput) tooLong = true;
        else output += chunk;
        Wipe(chunk);
    });
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, &process, [&] { finished = true; });
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) failedToStart = true;
    });

    process.start(QIODevice::ReadOnly);
    const WaitEnd end = WaitForSignIn([&] { return finished || failedToStart || tooLong; },
                                      QDeadlineTimer(timeLimitMs));
    if (!finished && !failedToStart) StopGroup(process);

    if (failedToStart) {
        result.problem = named + QStringLiteral("could not be started (%1).").arg(process.errorString());
    } else if (end == WaitEnd::Exiting) {
        result.exiting = true;
    } else if (tooLong) {
        result.problem = named + QStringLiteral("printed more than %1 KB.").arg(kMaxOutput / 1024);
    } else if (end == WaitEnd::TimedOut) {
        result.problem = named + QStringLiteral("did not finish within %1 seconds.").arg(timeLimitMs / 1000);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        result.problem = named + QStringLiteral("was ended by a signal.");
    } else if (process.exitCode() != 0) {
        result.problem = named + QStringLiteral("failed with exit status %1.").arg(process.exitCode());
    } else {
        output += process.readAllStandardOutput();
        const qsizetype newline = output.indexOf('\n');
        QByteArray line = newline < 0 ? output : output.left(newline);
        if (line.endsWith('\r')) line.chop(1);
        result.secret = QString::fromUtf8(line);
        Wipe(line);
        if (result.secret.isEmpty()) result.problem = named + QStringLiteral("printed no password.");
    }
    Wipe(output);
    return result;
}

}  // namespace sorbel
