/*
 * Records what the code under test asks of the screen and answers from queues. RecordingUi and
 * FakeClock each register themselves as the process-wide screen or clock on construction and
 * unregister on destruction.
 */
#include "support/recording_ui.h"

namespace vorlund::test {

RecordingUi::RecordingUi() { SetUiHost(this); }
RecordingUi::~RecordingUi() { SetUiHost(nullptr); }

BoxAnswer RecordingUi::AskYesNo(const std::string& text, const std::string&,
                                BoxAnswer headlessAnswer) {
    // The question is recorded even when no queued answer is left.
    questions.push_back(text);
    if (answers.empty()) return headlessAnswer;
    BoxAnswer a = answers.front();
    answers.pop_front();
    return a;
}

bool RecordingUi::InputText(const std::string& prompt, const std::string&, bool,
                            std::string& value) {
    questions.push_back(prompt);
    // An empty queue acts as a cancel: it returns false and leaves value as it was.
    if (inputs.empty()) return false;
    value = inputs.front();
    inputs.pop_front();
    return true;
}

FakeClock::FakeClock() : FakeClock(LocalTime::Make(2022, 3, 5, 10, 20, 0)) {}
FakeClock::FakeClock(const LocalTime& t) : now(t) { SetClock(this); }
FakeClock::~FakeClock() { SetClock(nullptr); }

}  // namespace vorlund::test
