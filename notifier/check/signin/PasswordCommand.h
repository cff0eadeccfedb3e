#pragma once

#include <QString>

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
// shown or kept. The command is stopped (with every process it started)
// after `timeLimitMs`, or when it prints more than kMaxOutput bytes. It is
// run anew at every sign-in, so a token helper can hand out fresh tokens.
class PasswordCommand {
public:
    static constexpr int kTimeLimitMs = 30 * 1000;
    static constexpr qsizetype kMaxOutput = 64 * 1024;

    static CommandSecret Run(const QString& command, int timeLimitMs = kTimeLimitMs);
};

}  // namespace sorbel
