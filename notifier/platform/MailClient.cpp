/*
 * Starts the user's mail command as a separate process, or xdg-open with "mailto:" when the
 * command is blank. The activation token, if there is one, travels in the child's environment.
 */
#include "platform/MailClient.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace sorbel {

bool OpenMailClient(const QString& command, const QString& activationToken, QString* why)
{
    // No shell is involved: `prog "a b"` becomes the program prog with the single argument `a b`,
    // and variables or pipes are not interpreted.
    QStringList words = command.trimmed().isEmpty()
                            ? QStringList{QStringLiteral("xdg-open"), QStringLiteral("mailto:")}
                            : QProcess::splitCommand(command);
    if (words.isEmpty()) {
        if (why) *why = QStringLiteral("the mail command is empty");
        return false;
    }
    QProcess process;
    process.setProgram(words.takeFirst());
    process.setArguments(words);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Ours was for our own window, long used.
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (!activationToken.isEmpty()) {
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), activationToken);
    }
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    // True means only that the process was started; how it ends is not watched.
    if (process.startDetached()) return true;
    if (why) *why = process.errorString();
    return false;
}

}  // namespace sorbel
