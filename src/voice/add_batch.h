// The parts of a batch of sound files added at once: the progress box that a long batch
// shows, and the one alert that names the files refused.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <allegro.h>

// The box "Adding n of total" with a bar, over the main window, once the batch has run half
// a second; Escape in it asks the batch to stop after the current file.
class ADD_PROGRESS {
  public:
    explicit ADD_PROGRESS(int total);
    // Takes the box away, giving back what it covered, and forgets an Escape that stopped it.
    ~ADD_PROGRESS();
    ADD_PROGRESS(const ADD_PROGRESS &)            = delete;
    ADD_PROGRESS &operator=(const ADD_PROGRESS &) = delete;

    // Before file number n (from 1) is read: shows the box when it is due and draws it for n.
    // Returns false once the user has pressed Escape in the box.
    bool before(int n);
    // Whether the box has been shown.
    bool shown() const { return under != nullptr; }

  private:
    void draw(int n);

    int total;
    std::chrono::steady_clock::time_point start;
    BITMAP *under = nullptr; // what the box covers, while it is shown
    bool stopped  = false;
};

// A file that was not added, and why.
struct ADD_REFUSAL {
    std::string path;
    std::string why;
};

// Tells the user, in one alert of at most three lines, which files were not added and why:
// the first of them by name with its reason, then how many more there are.
void show_add_refusals(const std::vector<ADD_REFUSAL> &refused);

// The three lines of that alert, the third empty when only one file was refused; each fits
// the editor's window in Allegro's font.
std::vector<std::string> add_refusal_lines(const std::vector<ADD_REFUSAL> &refused);
