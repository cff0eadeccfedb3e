/*
 * Stands in for the user interface of a check: what would be shown is stored in lists, strings and
 * counters, and questions are answered from the `answers` queue. Hooks run in the middle of a
 * call, so a test can act while a box would be open.
 */
#include "RecordingUi.h"

namespace sorbel::test {

void RecordingUi::ShowWarning(const QString& text)
{
    warnings << text;
    // The text is recorded first, so the hook can already see it.
    if (onWarning) onWarning();
}

bool RecordingUi::AskYesNo(const QString& text)
{
    questions << text;
    // Runs before the queue is looked at, so the hook may still add the answer to this very
    // question.
    if (onQuestion) onQuestion();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

MessageBoxes::Answer RecordingUi::AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
{
    questions << text;
    if (onQuestion) onQuestion();
    return ScriptedAnswer(answers, settled, answerWhen);
}

void RecordingUi::SetStatusText(const QString& text) { statusTexts << text; }
// The transcript and the host trace hold just their present content, as a window would, whereas
// status texts pile up one by one.
void RecordingUi::ClearTranscript() { transcript.clear(); }
void RecordingUi::AppendTranscript(const QString& text) { transcript += text; }
void RecordingUi::SetTranscript(const QString& text) { transcript = text; }
void RecordingUi::ClearHostTrace() { hostTrace.clear(); }
void RecordingUi::AppendHostTrace(const QString& text) { hostTrace += text; }
void RecordingUi::ShowConnectionPrompt() { ++prompts; }
void RecordingUi::SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay)
{
    ledCalls.push_back({onOff, lightDelay, darkDelay});
}
void RecordingUi::ShowAlert() { ++alerts; }

}  // namespace sorbel::test
