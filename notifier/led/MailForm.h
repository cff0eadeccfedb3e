#pragma once

#include <QWidget>

namespace sorbel {

class LedAccess;

// The new-mail alert window (objectName "MailForm").
class MailForm : public QWidget {
    Q_OBJECT
public:
    explicit MailForm(LedAccess& led, QWidget* parent = nullptr);

    // Shows the window modeless; when it is open already, only brings it
    // forward and leaves the animation where it was.
    void ShowAlert();
    // LED off, then close (unless the LED failure is closing the program).
    void AcknowledgeAlert();
};

}  // namespace sorbel
