#pragma once
// The thread an export runs on and its completion: run once, on the main queue, after
// the thread has ended. The export is work under way for the main loop's waits from its
// start until its completion ran (RunLoop::beginActivity).

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace kit::media::detail {

class ExportThread {
public:
    ExportThread() = default;
    ExportThread(const ExportThread&) = delete;
    ExportThread& operator=(const ExportThread&) = delete;
    // Waits for the thread; when the owner ends on the thread itself, the thread is
    // handed over and joined by the application context (kit::Thread).
    ~ExportThread() = default;

    void start(std::function<void()> body, std::function<void()> completion, const std::string& what) {
        completion_ = std::move(completion);
        activity_ = RunLoop::main().beginActivity("export: " + what);
        thread_ = Thread("kit.export", std::move(body));
    }
    bool running() const { return thread_.joinable(); }

    // Called by the thread at its end: queues the completion on the main queue.
    // `owner` (the export holding this) stays alive until the completion has run.
    void finishOnMain(std::shared_ptr<void> owner) {
        dispatch::main().async([this, owner] {
            if (thread_.joinable()) thread_.join();
            auto completion = std::move(completion_);
            completion_ = nullptr;
            if (completion) completion();
            activity_.reset();
        });
    }

private:
    Thread thread_;
    std::function<void()> completion_;
    RunLoop::Activity activity_;
};

}  // namespace kit::media::detail
