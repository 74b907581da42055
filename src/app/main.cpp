// The Tarvo Commentary Editor. It takes no command line.
#include <allegro.h>

#include "app/editor.h"

int main(int, char **)
{
    return run_editor();
}
END_OF_MAIN()
