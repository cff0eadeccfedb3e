#include "ScriptedBoxes.h"

namespace sorbel::test {

void ScriptedBoxes::ShowWarning(const QString& text) { warnings << text; }

bool ScriptedBoxes::AskYesNo(const QString& text)
{
    questions << text;
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace sorbel::test
