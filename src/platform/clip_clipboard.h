// Clips through the system's clipboard, for the main window's Ctrl+C, Ctrl+X and Ctrl+V.
//
// A copy offers a clip as the bytes of a WAV image. A paste takes what another program (or
// another editor) offers: a sound's bytes, or a list of files as file managers copy them.
// What is on the clipboard is outside input: a paste waits at most CLIP_CLIPBOARD_WAIT_MS in
// all, keeps at most CLIP_CLIPBOARD_LIMIT bytes, and otherwise says in one line why it gave up.
//
// X11: the CLIPBOARD selection, served as audio/x-wav and audio/wav while the editor owns it
// and handed to a clipboard manager at exit; a paste takes a sound type, then text/uri-list or
// x-special/gnome-copied-files. Windows: CF_WAVE, and CF_HDROP for files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// clang-format off
constexpr size_t CLIP_CLIPBOARD_LIMIT   = size_t(1) << 30; // bytes of a sound taken at most
constexpr int    CLIP_CLIPBOARD_WAIT_MS = 2000;            // a paste's wait for the owner, in all
// clang-format on

// What a paste found on the clipboard.
enum CLIP_PASTE_KIND {
    CLIP_PASTE_NOTHING, // nothing, or nothing a clip can be made of
    CLIP_PASTE_SOUND,   // sound: a sound file's bytes
    CLIP_PASTE_FILES,   // paths: local files, UTF-8 on Windows, bytes as named on Linux
    CLIP_PASTE_REFUSED  // reason: one line saying why the clipboard could not be read
};

struct CLIP_PASTE {
    CLIP_PASTE_KIND kind = CLIP_PASTE_NOTHING;
    std::string sound;
    std::vector<std::string> paths;
    std::string reason;
};

// Offers wav, a RIFF/WAVE image, on the clipboard. Returns 0 when the system would not take it.
int clip_clipboard_set(std::string wav);

// What the clipboard holds now, as far as a clip can be made of it.
CLIP_PASTE clip_clipboard_get();

// As the editor ends: hands what it offers on the clipboard (a clip or a text) to a clipboard
// manager, where one runs, so that it stays after the editor has gone. Waits a few seconds at
// most.
void clipboard_hand_over();
