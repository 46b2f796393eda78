// Test doubles for the screen and the clock.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "shell_base/ui_host.h"
#include "util/clock.h"

namespace vorlund::test {

// Records everything the core asks of the screen; answers questions from a queue.
class RecordingUi : public UiHost {
  public:
    RecordingUi();
    ~RecordingUi() override;

    void Beep(int times) override { beeps += times; }
    void ShowWarningBox(const std::string& text, const std::string& caption,
                        BoxIcon icon) override {
        boxes.push_back(text);
        boxCaptions.push_back(caption);
        boxIcons.push_back(icon);
    }
    BoxAnswer AskYesNo(const std::string& text, const std::string& caption,
                       BoxAnswer headlessAnswer) override;
    bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                   std::string& value) override;
    void SetBusyPointer(bool busy) override {
        busyPointer = busy;
        pointerChanges.push_back(busy);
    }
    void PumpMessages() override { ++pumps; }
    void EnableMainWindow(bool enabled) override {
        windowEnabled = enabled;
        enableChanges.push_back(enabled);
    }
    void ShowStatus(const std::string& text, int floodPercent) override {
        status = text;
        floods.push_back(floodPercent);
    }
    void RunLogRowAdded(const std::string& fileText) override { rows.push_back(fileText); }
    void TrayMessage(const std::string& title, const std::string& text) override {
        trayMessages.push_back(title + "|" + text);
    }
    // Noted, not done: the test goes on, and the routine that asked gives up.
    void EndProgram(int exitCode) override { endCodes.push_back(exitCode); }

    int beeps = 0;
    int pumps = 0;
    bool busyPointer = false;
    bool windowEnabled = true;
    std::string status;
    std::vector<int> floods;
    std::vector<bool> pointerChanges;
    std::vector<bool> enableChanges;
    std::vector<std::string> boxes;
    std::vector<std::string> boxCaptions;
    std::vector<BoxIcon> boxIcons;
    std::vector<std::string> questions;
    std::vector<std::string> rows;
    std::vector<std::string> trayMessages;  // "title|text"
    std::vector<int> endCodes;              // each EndProgram asked for
    std::deque<BoxAnswer> answers;          // next answers to AskYesNo (default: headless one)
    std::deque<std::string> inputs;         // next answers to InputText (empty queue: cancel)
};

// A clock that shows what the test sets.
class FakeClock : public Clock {
  public:
    FakeClock();
    explicit FakeClock(const LocalTime& t);
    ~FakeClock() override;
    LocalTime Now() const override { return now; }
    // Waits pass at once: the fake time moves on by the whole seconds waited.
    void Sleep(std::chrono::milliseconds duration) const override {
        sleptMs += duration.count();
        now = now.PlusSeconds(duration.count() / 1000);
        if (onSleep) onSleep();
    }
    void Set(int year, int month, int day, int hour, int minute, int second) {
        now = LocalTime::Make(year, month, day, hour, minute, second);
    }
    void Advance(long long seconds) { now = now.PlusSeconds(seconds); }
    mutable LocalTime now;
    mutable long long sleptMs = 0;  // every wait asked for, in milliseconds
    std::function<void()> onSleep;  // what happens in the world while the program waits
};

}  // namespace vorlund::test
