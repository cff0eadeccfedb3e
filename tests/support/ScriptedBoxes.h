#pragma once

#include <QStringList>
#include <deque>
#include <functional>

#include "platform/MessageBoxes.h"

namespace sorbel::test {

// Records every message box and answers questions from a script (No when
// the script has run out).
class ScriptedBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled) override;

    std::deque<bool> answers;
    // A question that can settle itself stays "up" (events run) until it
    // settles or this holds, and is then answered from the script; none:
    // answered at once, as by someone at the screen.
    std::function<bool()> answerWhen;
    QStringList warnings;
    QStringList questions;
};

// The scripted side of a question that can settle itself, for every
// scripted implementation: see ScriptedBoxes::answerWhen.
MessageBoxes::Answer ScriptedAnswer(std::deque<bool>& answers, const std::function<bool()>& settled,
                                    const std::function<bool()>& answerWhen);

}  // namespace sorbel::test
