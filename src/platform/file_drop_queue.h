// The part of the drop targets that both systems share: whether the editor welcomes a drop
// now, its test of what a drop brings, and the hand-over of drops to the editor's thread.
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
// Hands a drop over to the editor's thread.
void drop_queue_push(std::vector<std::string> paths);
