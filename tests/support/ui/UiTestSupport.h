#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "ScriptedBoxes.h"

class QWidget;

namespace sorbel::test {

// Scripted message boxes that also run a hook while a box is "up", so a test
// can look at the program, or act on it, in the middle of a check.
class HookedBoxes : public ScriptedBoxes {
public:
    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled) override;

    std::function<void(const QString&)> onWarning;
    std::function<void(const QString&)> onQuestion;
};

// Runs `action` once on the first visible top-level widget with that
// objectName, as soon as it shows (checked every 10 ms from the event
// loop, so it also fires inside a modal dialog's loop). Gives up silently
// after `timeoutMs`.
void WhenShown(const QString& objectName, std::function<void(QWidget*)> action,
               int timeoutMs = 10000);

// The visible top-level widgets with that objectName.
QList<QWidget*> VisibleWindows(const QString& objectName);

// Processes events until `done` is true or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// A settings file for the main window's tests.
struct TestSettings {
    int enConnect = 0;
    int enOutlook = 0;
    QStringList accounts;  // "server,user,password" each (plain passwords)
    QString ledDevice;     // the [Device] section; none when empty
    int interTime = 30;
    QByteArray Bytes() const;
};

// The EnConnect value of a settings file's bytes; -1 when there is none.
int EnConnectIn(const QByteArray& settings);

}  // namespace sorbel::test
