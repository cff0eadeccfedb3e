#pragma once

#include <QWidget>

class QRadioButton;
class QLabel;
class QPushButton;

namespace sorbel {

// The always-on-top question after a failed POP3 session: stop checking
// periodically or go on. Modeless; a later failure only brings it forward,
// keeping the choice the user has made so far.
class ErrorForm : public QWidget {
    Q_OBJECT
public:
    explicit ErrorForm(QWidget* parent = nullptr);

    // Loads the window when it is closed (first choice selected), then shows
    // it and brings it to the front.
    void ShowPrompt();

signals:
    // OK: true for "Yes, I want to stop.", false for "No, I want to connect."
    void choiceConfirmed(bool stopConnecting);

private:
    void Load();
    void Confirm();

    QLabel* label1_;
    QRadioButton* option1_;
    QRadioButton* option2_;
};

}  // namespace sorbel
