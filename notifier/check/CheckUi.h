#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

#include "platform/MessageBoxes.h"
#include "settings/ProgramValues.h"

namespace sorbel {

// One message that lit the LED, for the desktop's notification and count:
// the header fields as sent (still encoded), and the account's server text.
struct NewMailItem {
    QString From;
    QString Subject;
    QString Account;
    // The IMAP folder it was filed in, as the user sees its name; empty for
    // INBOX and for mail that has no folders.
    QString Folder = {};
    bool operator==(const NewMailItem&) const = default;
};

// What a check may do to the user. The main window implements it with its
// status bar, hidden text boxes, prompt and alert; tests with a recorder.
class CheckUi : public MessageBoxes {
public:
    // Status bar panel "Status".
    virtual void SetStatusText(const QString& text) = 0;
    // Hidden transcript box txtMessage.
    virtual void ClearTranscript() = 0;
    virtual void AppendTranscript(const QString& text) = 0;
    virtual void SetTranscript(const QString& text) = 0;
    // Hidden host trace box txtHostName.
    virtual void ClearHostTrace() = 0;
    virtual void AppendHostTrace(const QString& text) = 0;
    // The connection-failure prompt (ErrorForm): shown, or brought forward.
    virtual void ShowConnectionPrompt() = 0;
    // The only way to the LED.
    virtual void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) = 0;
    // The colour the next SetLED that switches on shows: the colour of the
    // account whose mail lit it (empty: the general colour).
    virtual void SetLEDColour(const QString& colour) { (void)colour; }
    // The new-mail window (MailForm): shown modeless, or brought forward.
    virtual void ShowAlert() = 0;
    // The messages that lit the LED in this check (called just before
    // ShowAlert), for the desktop notification and the count.
    virtual void ReportNewMail(const QVector<NewMailItem>& items) { (void)items; }
    // Every message that lit the LED has been read or deleted elsewhere:
    // switch off as a click on the alert does.
    virtual void MailReadElsewhere() {}
    // Whether a check that was not asked for (a server's push) may open a
    // box now: not while another box or a modal window runs its loop.
    virtual bool CanOpenBoxes() const { return true; }
};

}  // namespace sorbel
