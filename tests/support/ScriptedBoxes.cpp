/*
 * Plays the user at message boxes: texts are recorded, and answers are taken from the front of a
 * queue, one for each question. Questions that can settle themselves go through ScriptedAnswer,
 * which may run events first.
 */
#include "ScriptedBoxes.h"

#include "RunEvents.h"

namespace sorbel::test {

namespace {
bool NextAnswer(std::deque<bool>& answers)
{
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}
}  // namespace

void ScriptedBoxes::ShowWarning(const QString& text) { warnings << text; }

bool ScriptedBoxes::AskYesNo(const QString& text)
{
    questions << text;
    return NextAnswer(answers);
}

MessageBoxes::Answer ScriptedBoxes::AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
{
    questions << text;
    return ScriptedAnswer(answers, settled, answerWhen);
}

MessageBoxes::Answer ScriptedAnswer(std::deque<bool>& answers, const std::function<bool()>& settled,
                                    const std::function<bool()>& answerWhen)
{
    // The result is ignored: after a timeout the question is still answered below.
    if (answerWhen) RunEventsUntil([&] { return settled() || answerWhen(); });
    // Settling comes first and uses up no scripted answer.
    if (settled()) return MessageBoxes::Answer::Settled;
    return NextAnswer(answers) ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No;
}

}  // namespace sorbel::test
