/*
 * post() may be called from any thread: it appends to tasks_ under the mutex, and the window
 * procedure, running on the window's own thread, drains the queue through run_all(). The window
 * reaches its TaskWindow through the pointer passed at creation and kept in the window's user
 * data.
 */
#pragma once
// Tasks for one thread, run by a message-only window of that thread, so that they also run inside the
// system's modal loops (a window being moved, a message box). Posting after close() drops the task.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "base/error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform::windows {

class TaskWindow {
public:
    static constexpr UINT kRunTasks = WM_APP + 1;

    explicit TaskWindow(const wchar_t* class_name) {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &TaskWindow::procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = class_name;
        RegisterClassExW(&type);
        window_ = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, this);
        if (!window_) throw Error("cannot create a task window: " + system_error_text(GetLastError()));
    }
    TaskWindow(const TaskWindow&) = delete;
    TaskWindow& operator=(const TaskWindow&) = delete;

    // On the main thread, before the shell goes.
    void close() {
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            tasks_.clear();
        }
        DestroyWindow(window_);
    }

    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        tasks_.push_back(std::move(task));
        // Only the first task of an empty queue posts a message, because run_all() keeps taking
        // tasks until the queue is empty; three posts before the window runs give one message and
        // three tasks run in order.
        if (tasks_.size() == 1) PostMessageW(window_, kRunTasks, 0, 0);
    }

private:
    void run_all() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs outside the lock, so it may post further tasks, which this same drain
            // then runs.
            task();
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            // WM_NCCREATE arrives before CreateWindowExW returns; storing the `this` passed as
            // creation parameter here lets later messages find the object.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TaskWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Messages that come before WM_NCCREATE find no pointer yet and go to the default
        // procedure.
        if (message == kRunTasks && self) {
            self->run_all();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool open_ = true;
};

}  // namespace velto::platform::windows
