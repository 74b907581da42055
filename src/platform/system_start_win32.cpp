// Allegro's start on Windows: allegro_init, whose failures say why.
#include "platform/system_start.h"

#include <allegro.h>

int start_allegro_system(std::string *why)
{
    if (allegro_init() == 0) return 0;
    *why = allegro_error[0] ? allegro_error : "Allegro could not start";
    return -1;
}
