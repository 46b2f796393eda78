// Work handed from worker threads to the thread that owns the screen.
//
// Several list entries may back up at the same time, each on a worker thread, while the thread
// that started the run (the window's, or the headless loop's) waits for them. The run-log grid,
// the status panel, the boxes and the busy pointer belong to that owner thread: a worker hands
// such work over and waits until it has run, so that each entry's rows keep their order and the
// window never sees a second thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "shell_base/ui_host.h"

namespace vorlund {

class OwnerThreadRelay {
  public:
    // On a worker thread: runs `work` on the owner thread (inside Serve) and waits for its end;
    // what it throws is thrown here.
    void Run(const std::function<void()>& work);
    // On the owner thread: runs the work handed over, in the order it came, until `finished`
    // holds; `idle` (the window's messages) runs at least every `idleEvery` meanwhile.
    void Serve(const std::function<bool()>& finished, const std::function<void()>& idle,
               std::chrono::milliseconds idleEvery);
    // Makes a waiting Serve look at `finished` again (a worker has ended).
    void Wake();

  private:
    struct Handover {
        const std::function<void()>* work = nullptr;
        std::exception_ptr error;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable handedOver_;  // tells the owner
    std::condition_variable ran_;         // tells the workers
    std::deque<Handover*> queue_;
    bool woken_ = false;
};

// For its lifetime, the calling worker thread hands the run log's and the screen's work to
// `relay`, and Ui() is `ui` on this thread.
class WorkerThreadScope {
  public:
    WorkerThreadScope(OwnerThreadRelay& relay, UiHost& ui);
    ~WorkerThreadScope();
    WorkerThreadScope(const WorkerThreadScope&) = delete;
    WorkerThreadScope& operator=(const WorkerThreadScope&) = delete;
};

// Runs `work` on the owner thread when called on a worker thread, else here and now.
void OnOwnerThread(const std::function<void()>& work);

// The screen as a worker thread sees it: every call runs on the owner thread, except letting
// window messages run, which the owner does itself while it serves.
class RelayedUiHost : public UiHost {
  public:
    RelayedUiHost(UiHost& owner, OwnerThreadRelay& relay) : owner_(owner), relay_(relay) {}
    void Beep(int times) override;
    void ShowWarningBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
    BoxAnswer AskYesNo(const std::string& text, const std::string& caption,
                       BoxAnswer headlessAnswer) override;
    bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                   std::string& value) override;
    void SetBusyPointer(bool busy) override;
    void PumpMessages() override {}
    void EnableMainWindow(bool enabled) override;
    void ShowStatus(const std::string& text, int floodPercent) override;
    void RunLogRowAdded(const std::string& fileText) override;
    void TrayMessage(const std::string& title, const std::string& text) override;
    void ShowMsg(const std::string& text, const std::string& title) override;
    bool ConfirmMsg(const std::string& text, const std::string& title,
                    bool headlessAnswer) override;
    void EndProgram(int exitCode) override;

  private:
    UiHost& owner_;
    OwnerThreadRelay& relay_;
};

}  // namespace vorlund
