// Allegro without a window for the unit tests, and their main().
#include "allegro_setup.h"

#include <allegro.h>
#include <cerrno>
#include <gtest/gtest.h>

// Installs Allegro with the SYSTEM_NONE driver once per process.
void ensure_allegro()
{
    static bool installed = false;
    if (installed) return;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    installed = true;
}

int main(int argc, char **argv)
{
    ensure_allegro();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
