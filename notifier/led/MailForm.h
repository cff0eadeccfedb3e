#pragma once

#include <QWidget>

class QLabel;
class QTimer;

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

    // The alert stays above other programs' windows, but a window of this
    // program that opens after it (a question, the connection prompt,
    // About) must open above it, or the alert would hide it and block the
    // clicks it waits for. Every open alert gives up its top place until a
    // later check brings it forward again.
    static void StepBackForOwnWindow();
    bool StaysOnTop() const;

signals:
    // The user clicked the alert away: the LED is off and the window closed.
    void acknowledged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Load();
    void Timer1Timer();
    void PlaceMouse();
    void PlaceInCorner();
    void SetStaysOnTop(bool onTop);

    LedAccess& led_;
    QLabel* mailImage1_;
    QLabel* mailImage2_;
    QLabel* mailLabel_;
    QLabel* mouseImage_;
    QTimer* timer1_;
    bool openEnvelopeShowing_ = false;
    int mouseLeftTwips_ = 0;
};

}  // namespace sorbel
