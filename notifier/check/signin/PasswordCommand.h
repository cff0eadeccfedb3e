#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <sys/types.h>

class QProcess;

namespace sorbel {

// The result of a password command: the secret, or why there is none.
struct CommandSecret {
    QString secret;
    QString problem;  // for the user; names the command and its failure
    bool exiting = false;  // the program began to close meanwhile
};

// Runs an account's password command as mail tools on Linux do:
// `/bin/sh -c <command>`, in a session of its own (so no terminal), input
// from /dev/null, error output dropped. The first line it prints is the
// secret; the rest is read and dropped. Nothing it prints is logged,
// shown or kept. Once it has ended, whatever it left running in its session
// is ended too. The command is stopped (with every process it started)
// after `timeLimitMs`, or when it prints more than kMaxOutput bytes. It is
// run anew at every sign-in, so a token helper can hand out fresh tokens.
class PasswordCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeLimitMs = 30 * 1000;
    static constexpr qsizetype kMaxOutput = 64 * 1024;

    using Done = std::function<void(CommandSecret)>;

    // Starts the command; `done` is called once, from the event loop, with
    // the result (never after the object is destroyed, which stops the
    // command).
    PasswordCommand(const QString& command, Done done, int timeLimitMs = kTimeLimitMs);
    ~PasswordCommand() override;

    // Runs it and waits, handling events, for the result: for the sweep,
    // whose waits already nest.
    static CommandSecret Run(const QString& command, int timeLimitMs = kTimeLimitMs);

private:
    void Finish(CommandSecret result);
    void Stop();

    QString named_;
    Done done_;
    std::unique_ptr<QProcess> process_;
    QTimer limit_;
    QByteArray output_;
    pid_t session_ = 0;  // the command's session, named after its first process
    int timeLimitMs_;
    bool over_ = false;      // the result is given
    bool stopping_ = false;  // we are ending the process
};

}  // namespace sorbel
