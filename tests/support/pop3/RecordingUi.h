#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "ScriptedBoxes.h"
#include "check/CheckUi.h"

namespace sorbel::test {

// A CheckUi that records everything a check shows and answers questions
// from a script (No when the script has run out).
class RecordingUi : public CheckUi {
public:
    struct LedCall {
        Flag onOff;
        std::uint8_t light;
        std::uint8_t dark;
    };

    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled) override;
    void SetStatusText(const QString& text) override;
    void ClearTranscript() override;
    void AppendTranscript(const QString& text) override;
    void SetTranscript(const QString& text) override;
    void ClearHostTrace() override;
    void AppendHostTrace(const QString& text) override;
    void ShowConnectionPrompt() override;
    void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) override;
    void ShowAlert() override;
    void ReportNewMail(const QVector<NewMailItem>& items) override { reported.push_back(items); }
    void MailReadElsewhere() override { ++readElsewhere; }
    bool CanOpenBoxes() const override { return boxesWelcome; }

    std::deque<bool> answers;
    // See ScriptedBoxes::answerWhen.
    std::function<bool()> answerWhen;
    // Called when a question is asked, before it is answered, and when a
    // warning is shown.
    std::function<void()> onQuestion;
    std::function<void()> onWarning;

    QStringList warnings;
    QStringList questions;
    QStringList statusTexts;
    QString transcript;
    QString hostTrace;
    int prompts = 0;
    int alerts = 0;
    std::vector<QVector<NewMailItem>> reported;  // each ReportNewMail, in order
    std::vector<LedCall> ledCalls;
    int readElsewhere = 0;
    // What CanOpenBoxes answers: false stands for a box that is up.
    bool boxesWelcome = true;
};

}  // namespace sorbel::test
