// The arithmetic of screen density that both platforms share.
#include "platform/screen_density.h"

#include <cmath>

// Rounds dpi / 96, so that 144 dpi (1.5) draws at 2 and 120 dpi (1.25) at 1.
int scale_for_dpi(double dpi)
{
    if (!std::isfinite(dpi) || dpi <= 0) return 1;
    const double scale = std::floor(dpi / 96.0 + 0.5);
    if (scale < 1) return 1;
    return scale > 1000 ? 1000 : static_cast<int>(scale);
}

// Reads at most 9 digits, so that the value always fits an int.
int whole_number(const char *text)
{
    if (!text || !*text) return 0;
    int value = 0, digits = 0;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9' || ++digits > 9) return 0;
        value = value * 10 + (*c - '0');
    }
    return value;
}
