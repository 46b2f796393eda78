/*
 * Hands calls from worker threads to one owner thread and waits for their results. A
 * WorkerThreadScope gives its thread a thread-local relay through which OnOwnerThread sends work,
 * and RelayedUiHost sends its calls through Run directly. Run queues a Handover and blocks until
 * the owner's Serve has run it and set done, carrying any exception back. Serve must be running on
 * the owner, or a worker's Run waits forever.
 */
#include "shell_base/owner_thread.h"

namespace vorlund {

namespace {
// The relay of a worker thread; null on the owner thread and on every other thread.
thread_local OwnerThreadRelay* tRelay = nullptr;
}  // namespace

void OwnerThreadRelay::Run(const std::function<void()>& work) {
    // Lives on the worker's stack; Run returns only after done is set, so the owner's pointer to
    // it stays valid.
    Handover handover;
    handover.work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&handover);
    handedOver_.notify_one();
    ran_.wait(lock, [&] { return handover.done; });
    if (handover.error) std::rethrow_exception(handover.error);
}

void OwnerThreadRelay::Serve(const std::function<bool()>& finished,
                             const std::function<void()>& idle,
                             std::chrono::milliseconds idleEvery) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!queue_.empty()) {
            Handover* handover = queue_.front();
            queue_.pop_front();
            // The lock is dropped while the work runs, so other workers can queue and Wake can
            // proceed.
            lock.unlock();
            try {
                (*handover->work)();
            } catch (...) {
                handover->error = std::current_exception();
            }
            lock.lock();
            handover->done = true;
            // Wakes all waiting workers; each checks only its own done flag.
            ran_.notify_all();
        }
        // Cleared before finished runs, so a Wake arriving during finished or idle skips the next
        // wait.
        woken_ = false;
        lock.unlock();
        const bool over = finished();
        if (!over && idle) idle();
        lock.lock();
        // Returns only with an empty queue: work handed over while finished was checked still runs
        // first.
        if (over && queue_.empty()) return;
        // The bounded wait lets idle run at least every idleEvery; any early wake-up just loops.
        if (queue_.empty() && !woken_) handedOver_.wait_for(lock, idleEvery);
    }
}

void OwnerThreadRelay::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    handedOver_.notify_one();
}

WorkerThreadScope::WorkerThreadScope(OwnerThreadRelay& relay, UiHost& ui) {
    tRelay = &relay;
    SetThreadUiHost(&ui);
}

WorkerThreadScope::~WorkerThreadScope() {
    SetThreadUiHost(nullptr);
    tRelay = nullptr;
}

// On the owner, or any thread without a scope, tRelay is null and the work runs here.
void OnOwnerThread(const std::function<void()>& work) {
    if (tRelay) {
        tRelay->Run(work);
    } else {
        work();
    }
}

void RelayedUiHost::Beep(int times) {
    relay_.Run([&] { owner_.Beep(times); });
}

void RelayedUiHost::ShowWarningBox(const std::string& text, const std::string& caption,
                                   BoxIcon icon) {
    relay_.Run([&] { owner_.ShowWarningBox(text, caption, icon); });
}

BoxAnswer RelayedUiHost::AskYesNo(const std::string& text, const std::string& caption,
                                  BoxAnswer headlessAnswer) {
    // Holds headlessAnswer until the owner's answer overwrites it; a throw there reaches the
    // caller through Run.
    BoxAnswer answer = headlessAnswer;
    relay_.Run([&] { answer = owner_.AskYesNo(text, caption, headlessAnswer); });
    return answer;
}

bool RelayedUiHost::InputText(const std::string& prompt, const std::string& caption, bool secret,
                              std::string& value) {
    bool given = false;
    relay_.Run([&] { given = owner_.InputText(prompt, caption, secret, value); });
    return given;
}

void RelayedUiHost::SetBusyPointer(bool busy) {
    relay_.Run([&] { owner_.SetBusyPointer(busy); });
}

void RelayedUiHost::EnableMainWindow(bool enabled) {
    relay_.Run([&] { owner_.EnableMainWindow(enabled); });
}

void RelayedUiHost::ShowStatus(const std::string& text, int floodPercent) {
    relay_.Run([&] { owner_.ShowStatus(text, floodPercent); });
}

void RelayedUiHost::RunLogRowAdded(const std::string& fileText) {
    relay_.Run([&] { owner_.RunLogRowAdded(fileText); });
}

void RelayedUiHost::TrayMessage(const std::string& title, const std::string& text) {
    relay_.Run([&] { owner_.TrayMessage(title, text); });
}

void RelayedUiHost::EndProgram(int exitCode) {
    relay_.Run([&] { owner_.EndProgram(exitCode); });
}

void RelayedUiHost::ShowMsg(const std::string& text, const std::string& title) {
    relay_.Run([&] { owner_.ShowMsg(text, title); });
}

bool RelayedUiHost::ConfirmMsg(const std::string& text, const std::string& title,
                               bool headlessAnswer) {
    bool ok = headlessAnswer;
    relay_.Run([&] { ok = owner_.ConfirmMsg(text, title, headlessAnswer); });
    return ok;
}

}  // namespace vorlund
