#include "check/signin/PasswordCommand.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <optional>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "check/signin/SignInWait.h"

namespace sorbel {

namespace {

void Wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// The session a process belongs to, or 0.
pid_t SessionOf(pid_t pid)
{
    // "pid (comm) state ppid pgrp session ...": comm may hold anything, so
    // the fields are counted from its closing parenthesis.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.read(1024);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? pid_t(fields[3].toInt()) : 0;
}

// Ends everything the command started that is still in its session: its
// process group, and groups that a shell with job control made beside it.
// A program that made a session of its own on purpose (an agent that
// daemonises, such as gpg-agent) has left on purpose and is not followed.
void EndSession(pid_t session)
{
    if (session <= 0) return;
    ::kill(-session, SIGKILL);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == session) continue;
        // Held before its session is read, so that a process that ends and
        // whose number is taken meanwhile is never the one signalled.
        const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0) continue;
        if (SessionOf(pid) == session) ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        ::close(handle);
    }
}

}  // namespace

PasswordCommand::PasswordCommand(const QString& command, Done done, int timeLimitMs)
    : named_(QStringLiteral("The password command \"%1\" ").arg(command)),
      done_(std::move(done)),
      process_(std::make_unique<QProcess>()),
      timeLimitMs_(timeLimitMs)
{
    QProcess& process = *process_;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), command});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own has no controlling terminal: a command that
    // would ask on one fails at once instead of waiting for an answer no
    // one can give. It also makes the command the leader of a group that
    // can be stopped whole.
    process.setChildProcessModifier([] { ::setsid(); });

    connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
        QByteArray chunk = process_->readAllStandardOutput();
        const bool tooLong = output_.size() + chunk.size() > kMaxOutput;
        if (!tooLong) output_ += chunk;
        Wipe(chunk);
        if (tooLong && !stopping_) {
            Stop();
            Finish({{}, named_ + QStringLiteral("printed more than %1 KB.").arg(kMaxOutput / 1024), false});
        }
    });
    connect(&process, &QProcess::started, this, [this] { session_ = pid_t(process_->processId()); });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Whatever it left running in the background would outlive every
        // sign-in; its answer is all we wanted.
        EndSession(session_);
        // Its number is free for others now.
        session_ = 0;
        if (over_ || stopping_) return;
        CommandSecret result;
        if (status != QProcess::NormalExit) {
            result.problem = named_ + QStringLiteral("was ended by a signal.");
        } else if (exitCode != 0) {
            result.problem = named_ + QStringLiteral("failed with exit status %1.").arg(exitCode);
        } else {
            output_ += process_->readAllStandardOutput();
            const qsizetype newline = output_.indexOf('\n');
            QByteArray line = newline < 0 ? output_ : output_.left(newline);
            if (line.endsWith('\r')) line.chop(1);
            result.secret = QString::fromUtf8(line);
            Wipe(line);
            if (result.secret.isEmpty()) result.problem = named_ + QStringLiteral("printed no password.");
        }
        Finish(std::move(result));
    });
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || over_ || stopping_) return;
        Finish({{}, named_ + QStringLiteral("could not be started (%1).").arg(process_->errorString()), false});
    });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        Stop();
        Finish({{}, named_ + QStringLiteral("did not finish within %1 seconds.").arg(timeLimitMs_ / 1000), false});
    });
    limit_.start(timeLimitMs);
    process.start(QIODevice::ReadOnly);
}

PasswordCommand::~PasswordCommand()
{
    over_ = true;
    Stop();
    Wipe(output_);
}

// The whole session: a shell's children go too. What the process
// says while it is being stopped is not its result.
void PasswordCommand::Stop()
{
    stopping_ = true;
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    EndSession(session_);
    process_->kill();
    process_->waitForFinished(2000);
}

void PasswordCommand::Finish(CommandSecret result)
{
    if (over_) return;
    over_ = true;
    limit_.stop();
    Wipe(output_);
    // Called last: the callback may destroy this object.
    Done done = std::move(done_);
    done(std::move(result));
}

CommandSecret PasswordCommand::Run(const QString& command, int timeLimitMs)
{
    std::optional<CommandSecret> result;
    PasswordCommand run(command, [&](CommandSecret r) { result = std::move(r); }, timeLimitMs);
    // The command's own limit ends it; the wait's deadline only guards it.
    const WaitEnd end = WaitForSignIn([&] { return result.has_value(); }, QDeadlineTimer(timeLimitMs + 5000));
    if (end == WaitEnd::Exiting) {
        CommandSecret exiting;
        exiting.exiting = true;
        if (result) result->secret.fill(QChar(u'\0'));
        return exiting;
    }
    if (!result) return {{}, QStringLiteral("The password command \"%1\" did not finish.").arg(command), false};
    return std::move(*result);
}

}  // namespace sorbel
