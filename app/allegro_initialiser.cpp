#include "app/allegro_initialiser.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"

namespace {

enum EExitCode { kNoVideoMode = 1 };

// allegro_message opens a box that waits for the user; without a running
// system driver there is no window system to show it on, so the text goes
// to the error stream instead.
void tellUser(bool libraryUp, const char* format, const char* error) {
    if (libraryUp) {
        allegro_message(format, error);
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, format, error);
    pelzo::err() << text << std::flush;
}

[[noreturn]] void giveUp(bool libraryUp, const char* error) {
    if (libraryUp)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    tellUser(libraryUp, "Unable to set any video mode, exiting...\nError: %s\n", error);
    pelzo::err() << "Error initialising Allegro!\n" << std::flush;
    std::exit(kNoVideoMode);
}

}  // namespace

CAllegroInitialiser::CAllegroInitialiser() {
    pelzo::out() << "CAllegroInitialiser() start" << std::endl;
    // A failed allegro_init (no X display) leaves the input drivers unusable:
    // installing them then crashes, so stop here.
    if (allegro_init() != 0) {
        const char* display = std::getenv("DISPLAY");
        const std::string error = allegro_error[0]
                                      ? std::string(allegro_error)
                                      : "no X display at DISPLAY='" + std::string(display ? display : "") + "'";
        giveUp(false, error.c_str());
    }
    install_keyboard();
    install_mouse();
    install_timer();
    pelzo::out() << "after init_*" << std::endl;

    int depth = desktop_color_depth();
    if (depth == 0)
        depth = 32;
    pelzo::out() << "desktop color depth acquired: " << depth << "\n" << std::flush;
    set_color_depth(depth);

    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0) {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        tellUser(true, "Unable to set autodetected mode, bailing down to safe mode...\nError: %s\n", allegro_error);
        if (set_gfx_mode(GFX_SAFE, 640, 480, 0, 0) != 0)
            giveUp(true, allegro_error);
    }

    pelzo::out() << "the actual desktop color depth is: " << bitmap_color_depth(screen) << "\n" << std::flush;
    pelzo::out() << "pasikure videomodas!" << std::endl;
    set_palette(desktop_palette);
    rectfill(screen, 0, 0, SCREEN_W, SCREEN_H, makecol(128, 128, 128));
    show_mouse(screen);
    pelzo::out() << "CAllegroInitialiser() end" << std::endl;
}

CAllegroInitialiser::~CAllegroInitialiser() {
    pelzo::out() << "~CAllegroInitialiser()" << std::endl;
}
