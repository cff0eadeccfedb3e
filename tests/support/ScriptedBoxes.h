#pragma once

#include <QStringList>
#include <deque>

#include "platform/MessageBoxes.h"

namespace sorbel::test {

// Records every message box and answers questions from a script (No when
// the script has run out).
class ScriptedBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;

    std::deque<bool> answers;
    QStringList warnings;
    QStringList questions;
};

}  // namespace sorbel::test
