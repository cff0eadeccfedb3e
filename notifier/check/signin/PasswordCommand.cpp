#include "check/signin/PasswordCommand.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <optional>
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
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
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

// The whole process group: a shell's children go too. What the process
// says while it is being stopped is not its result.
void PasswordCommand::Stop()
{
    stopping_ = true;
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    const qint64 pid = process_->processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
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
