// The progress box and the refusal alert of a batch of sound files.
#include "voice/add_batch.h"

#include <cstdio>

#include "gui/dialog_runner.h"
#include "gui/scaled_screen.h"
#include "theme/theme.h"
#include "theme/win95_paint.h"

namespace {

using batch_clock = std::chrono::steady_clock;

// clang-format off
constexpr auto  BOX_DELAY     = std::chrono::milliseconds(500); // a batch this long shows the box
constexpr int   BOX_W         = 224;
constexpr int   BOX_H         = 56;
constexpr int   BAR_X         = 16;     // the bar, within the box
constexpr int   BAR_Y         = 28;
constexpr int   BAR_H         = 16;
constexpr int   BLOCK_W       = 8;      // the bar's navy blocks and the gaps between them
constexpr int   BLOCK_GAP     = 2;
constexpr int   LINE_CHARS    = 52;     // characters of an alert line that fit the window
// clang-format on

// Text of the box, drawn by its centred text entry.
char progress_text[64];

// The bar: a sunken trough on the face colour, filled from the left with navy blocks for the
// part done, d1 of d2.
int progress_bar_proc(int msg, DIALOG *d, int)
{
    if (msg != MSG_DRAW) return D_O_K;
    BITMAP *bmp  = gui_get_screen();
    const int x1 = d->x, y1 = d->y, x2 = d->x + d->w - 1, y2 = d->y + d->h - 1;
    rectfill(bmp, x1 + 2, y1 + 2, x2 - 2, y2 - 2, win95.face);
    win95_sunken(bmp, x1, y1, x2, y2);
    const int inner = d->w - 6;
    const int done  = d->d2 > 0 ? inner * d->d1 / d->d2 : 0;
    for (int x = 0; x + BLOCK_W <= done; x += BLOCK_W + BLOCK_GAP)
        rectfill(bmp, x1 + 3 + x, y1 + 3, x1 + 3 + x + BLOCK_W - 1, y2 - 3, win95.selection);
    return D_O_K;
}

// clang-format off
DIALOG progress_box[] = {
    /* proc                     x        y      w               h      fg bg key flags d1 d2 dp             dp2      dp3 */
    { d_theme_shadow_box_proc,  0,       0,     BOX_W,          BOX_H, 0, 0, 0,  0,    0, 0, nullptr,       nullptr, nullptr },
    { d_theme_ctext_proc,       0,       12,    BOX_W,          8,     0, 0, 0,  0,    0, 0, progress_text, nullptr, nullptr },
    { progress_bar_proc,        BAR_X,   BAR_Y, BOX_W - 2*BAR_X, BAR_H, 0, 0, 0,  0,    0, 0, nullptr,       nullptr, nullptr },
    { nullptr,                  0,       0,     0,              0,     0, 0, 0,  0,    0, 0, nullptr,       nullptr, nullptr },
};
// clang-format on

// Whether Escape has been pressed since the last look; other keys are left in the buffer.
bool escape_pressed()
{
    bool escape = key[KEY_ESC] != 0;
    while (keypressed())
        if ((readkey() >> 8) == KEY_ESC) escape = true;
    return escape;
}

// Bytes as text that Allegro's string functions take: every byte that is not part of valid
// UTF-8 becomes '?'.
std::string shown_text(const std::string &bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t length   = c < 0x80         ? 1
                                : (c >> 5) == 6  ? 2
                                : (c >> 4) == 14 ? 3
                                : (c >> 3) == 30 ? 4
                                                 : 0;
        bool whole            = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; whole && k < length; k++)
            whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (whole) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += '?';
            i++;
        }
    }
    return text;
}

// text cut to at most chars characters, its middle giving way to "..." when it is longer.
std::string fitted(const std::string &text, int chars)
{
    const int length = ustrlen(text.c_str());
    if (length <= chars) return text;
    const int head = (chars - 3) / 2, tail = chars - 3 - head;
    auto part = [&](int from, int count) {
        const int begin = uoffset(text.c_str(), from), end = uoffset(text.c_str(), from + count);
        return text.substr(begin, end - begin);
    };
    return part(0, head) + "..." + part(length - tail, tail);
}

// A reason as a sentence that fits a line of chars characters: its first letter in capitals,
// a full stop at its end, and a closing remark in brackets (libsndfile's own words, say) left
// out when the line would be too long with it.
std::string sentence(std::string why, int chars)
{
    const size_t open = why.rfind(" (");
    if (ustrlen(why.c_str()) + 1 > chars && open != std::string::npos && why.back() == ')')
        why.erase(open);
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z')
        why[0] = static_cast<char>(why[0] - 'a' + 'A');
    if (!why.empty() && why.back() != '.') why += '.';
    return why;
}

// The last component of path.
std::string file_name(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

ADD_PROGRESS::ADD_PROGRESS(int total) : total(total), start(batch_clock::now())
{
    dialog_keys_to_buffer(1);
}

ADD_PROGRESS::~ADD_PROGRESS()
{
    dialog_keys_to_buffer(0);
    if (!under) return;
    blit(under, gui_get_screen(), 0, 0, progress_box[0].x, progress_box[0].y, under->w, under->h);
    destroy_bitmap(under);
    show_drawing();
    // An Escape meant for the box must not reach the main window and close it.
    if (stopped || key[KEY_ESC]) {
        clear_keybuf();
        key[KEY_ESC] = 0;
    }
}

bool ADD_PROGRESS::before(int n)
{
    if (stopped) return false;
    if (!under) {
        if (!screen || batch_clock::now() - start < BOX_DELAY) return true;
        centre_dialog(progress_box);
        under = create_bitmap(BOX_W, BOX_H);
        if (!under) return true;
        blit(gui_get_screen(), under, progress_box[0].x, progress_box[0].y, 0, 0, BOX_W, BOX_H);
    }
    if (escape_pressed()) {
        stopped = true;
        return false;
    }
    draw(n);
    return true;
}

void ADD_PROGRESS::draw(int n)
{
    snprintf(progress_text, sizeof(progress_text), "Adding %d of %d", n, total);
    progress_box[2].d1 = n - 1;
    progress_box[2].d2 = total;
    for (DIALOG *d = progress_box; d->proc; d++)
        object_message(d, MSG_DRAW, 0);
    show_drawing();
}

std::vector<std::string> add_refusal_lines(const std::vector<ADD_REFUSAL> &refused)
{
    if (refused.empty()) return {};
    const std::string name = fitted(shown_text(file_name(refused[0].path)), LINE_CHARS - 15);
    std::vector<std::string> lines = {
        "Could not add " + name + ".",
        fitted(sentence(shown_text(refused[0].why), LINE_CHARS), LINE_CHARS), ""};
    if (refused.size() > 1) lines[2] = "and " + std::to_string(refused.size() - 1) + " more";
    return lines;
}

void show_add_refusals(const std::vector<ADD_REFUSAL> &refused)
{
    if (refused.empty() || !screen) return;
    const std::vector<std::string> lines = add_refusal_lines(refused);
    // Return answers it wherever the pointer rests.
    alert(lines[0].c_str(), lines[1].c_str(), lines[2].empty() ? nullptr : lines[2].c_str(), "OK",
          nullptr, '\r', 0);
}
