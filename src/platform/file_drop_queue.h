// The part of the drop targets that both systems share: whether the editor welcomes a drop
// now, its test of what a drop brings, the hand-over of drops to the editor's thread, and the
// editor's answer to each: taken, or refused because a command began before the editor's
// thread could take it.
#pragma once

#include <string>
#include <vector>

// Keeps the editor's test of what a drop brings.
void drop_queue_set_welcome(int (*welcome)(const std::vector<std::string> &paths));
// Whether the editor would take a drop of these paths now: its main window waits for the user
// (or did a moment ago, between two of its steps) and the paths pass its test.
int drop_queue_takes(const std::vector<std::string> &paths);
// Whether the paths pass the editor's test, whatever the editor is doing.
int drop_queue_welcome(const std::vector<std::string> &paths);
// Hands a drop over to the editor's thread, if the editor would take it now (as
// drop_queue_takes says), as part of the main window's present run. Its number, by which
// drop_queue_answer gives the editor's answer when answer_wanted; 0 when it was refused at once.
unsigned drop_queue_push(std::vector<std::string> paths, int answer_wanted);
// The editor's answer to the drop numbered ticket: 1 taken, 0 refused, -1 not given yet. An
// answer is given once; the drop is then forgotten.
int drop_queue_answer(unsigned ticket);
// Called, on the editor's thread, each time it answers a drop that wants an answer: wakes the
// drop target's thread.
void drop_queue_set_answer_wake(void (*wake)());
// Refuses every drop not yet taken, and every drop from now on: the editor is ending.
void drop_queue_close();
