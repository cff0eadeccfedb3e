#pragma once

#include <QString>
#include <cstdio>

#include "platform/MessageBoxes.h"

namespace sorbel::testing {

// The program's message boxes for a program without windows: each box is
// a line on standard output ("warning <text>", "question <text>", answered
// no), for the test reading it to judge.
class PrintedBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString& text) override { Say("warning " + text); }
    bool AskYesNo(const QString& text) override
    {
        Say("question " + text);
        return false;
    }
    static void Say(const QString& line)
    {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
};

}  // namespace sorbel::testing
