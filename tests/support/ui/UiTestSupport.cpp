/*
 * Helps tests drive the program's windows from inside the event loop: message boxes with hooks,
 * waiting for a window or a condition, and settings files to start from. Waiting is done by
 * polling against a deadline, so the program under test keeps handling its events meanwhile.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace sorbel::test {

void HookedBoxes::ShowWarning(const QString& text)
{
    ScriptedBoxes::ShowWarning(text);
    if (onWarning) onWarning(text);
}

bool HookedBoxes::AskYesNo(const QString& text)
{
    // Comes before the base class call, which produces the answer, so the hook runs while the
    // question is still open.
    if (onQuestion) onQuestion(text);
    return ScriptedBoxes::AskYesNo(text);
}

MessageBoxes::Answer HookedBoxes::AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
{
    if (onQuestion) onQuestion(text);
    return ScriptedBoxes::AskYesNoUntil(text, settled);
}

QList<QWidget*> VisibleWindows(const QString& objectName)
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible()) found << w;
    }
    return found;
}

void WhenShown(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs)
{
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, objectName, action, deadline] {
        const QList<QWidget*> windows = VisibleWindows(objectName);
        // The window counts even if the time has just run out, since both are looked at in the
        // same tick.
        if (!windows.isEmpty() || deadline.hasExpired()) {
            // The timer is stopped before the action runs: an action may enter an event loop of
            // its own, where another tick would run it a second time.
            poll->stop();
            poll->deleteLater();
            if (!windows.isEmpty()) action(windows.first());
        }
    });
    poll->start();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray TestSettings::Bytes() const
{
    QByteArrayList lines{"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "",
                         "[Timer]", "InterTime=" + QByteArray::number(interTime), "",
                         "[Method]", "EnOutlook=" + QByteArray::number(enOutlook), "",
                         "[Account]", "AccountCount=" + QByteArray::number(accounts.size())};
    for (int i = 0; i < accounts.size(); ++i) {
        // Items are numbered from 1: the first account becomes "AccountItem1=".
        lines << "AccountItem" + QByteArray::number(i + 1) + "=" + accounts[i].toUtf8();
    }
    lines << "" << "[Group]" << "EnCheckGroup=0" << "GroupCount=0" << ""
          << "[Date]" << "EnCheckDate=0" << "Day=0" << "";
    if (!ledDevice.isEmpty()) {
        lines << "[Device]" << "LEDDevice=" + ledDevice.toUtf8() << "";
    }
    lines << "[Connect]" << "EnConnect=" + QByteArray::number(enConnect);
    return lines.join("\r\n") + "\r\n";
}

int EnConnectIn(const QByteArray& settings)
{
    // Finds the value only where EnConnect directly follows its section header with CRLF line
    // ends, as Bytes writes it; "[Connect]\r\nEnConnect=2\r\n" gives 2.
    const int at = settings.indexOf("[Connect]\r\nEnConnect=");
    if (at < 0) return -1;
    const QByteArray rest = settings.mid(at + int(qstrlen("[Connect]\r\nEnConnect=")));
    return rest.left(rest.indexOf("\r\n")).toInt();
}

}  // namespace sorbel::test
