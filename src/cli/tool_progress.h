// The progress bar of the long commands, on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/file_access.h"

// Seconds a command runs before its progress bar shows.
constexpr double PROGRESS_DELAY = 1.0;

// Shows how far a long command has come, on standard error when it is a terminal, once the
// command has run for more than a second: a bar over the counted steps of the current phase,
// or the seconds spent in a phase that cannot be counted (unpacking or saving the file).
class PROGRESS {
  public:
    // Starts the clock, and the drawing when standard error is a terminal.
    explicit PROGRESS(const char *command)
        : command_(command), start_(std::chrono::steady_clock::now())
    {
        if (file_descriptor_is_terminal(2)) drawer_ = std::thread([this] { draw_until_stopped(); });
        active = this;
    }
    // Stops the drawing and clears the line when one was drawn.
    ~PROGRESS()
    {
        active = nullptr;
        if (!drawer_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        drawer_.join();
        if (shown_) fprintf(stderr, "\r%*s\r", 72, "");
    }
    // Begins a phase of total steps (0 when they cannot be counted).
    void phase(const char *what, size_t total)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        what_        = what;
        total_       = total;
        done_        = 0;
        phase_start_ = std::chrono::steady_clock::now();
    }
    // Clears the line when the bar is drawn; the next drawing starts it again.
    void clear_line()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_) fprintf(stderr, "\r%*s\r", 72, "");
        shown_ = false;
    }
    // The progress of the running command, if any.
    static PROGRESS *active;
    // Reports that done steps of the phase are over.
    void step(size_t done)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = done;
    }

  private:
    // Redraws the line ten times a second until the command ends.
    void draw_until_stopped()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; })) {
            const auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - start_).count() < PROGRESS_DELAY || !what_)
                continue;
            char line[128];
            if (total_ > 0) {
                const int width  = 30;
                const int filled = static_cast<int>(width * done_ / total_);
                snprintf(line, sizeof(line), "%s: %s [%.*s%*s] %zu/%zu", command_, what_, filled,
                         "##############################", width - filled, "", done_, total_);
            } else {
                snprintf(line, sizeof(line), "%s: %s %.1f s", command_, what_,
                         std::chrono::duration<double>(now - phase_start_).count());
            }
            fprintf(stderr, "\r%-72s", line);
            fflush(stderr);
            shown_ = true;
        }
    }

    const char *command_;
    std::chrono::steady_clock::time_point start_, phase_start_;
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    const char *what_ = nullptr;
    size_t total_ = 0, done_ = 0;
    bool stopped_ = false, shown_ = false;
    std::thread drawer_;
};


// Clears the running command's progress line, if one is drawn, before a message.
void clear_progress_line();
