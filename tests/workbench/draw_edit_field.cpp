// Draws an edit field as the toolkit draws it, without a display, on a grey
// 640 × 480 picture: what the workbench's scale field must show.
// Usage: draw_edit_field OUT.bmp X Y W H TEXT

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: draw_edit_field OUT.bmp X Y W H TEXT\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(32);
    BITMAP* page = create_bitmap(640, 480);
    const int grey = makecol(128, 128, 128);
    clear_to_color(page, grey);
    static char text[(32 + 1) * 4];
    std::snprintf(text, sizeof text, "%s", argv[6]);
    DIALOG field = {d_edit_proc,
                    std::atoi(argv[2]),
                    std::atoi(argv[3]),
                    std::atoi(argv[4]),
                    std::atoi(argv[5]),
                    makecol(0, 0, 0),
                    grey,
                    0,
                    0,
                    32,
                    int(std::strlen(text)),
                    text,
                    nullptr,
                    nullptr};
    gui_set_screen(page);
    field.proc(MSG_DRAW, &field, 0);
    return save_bitmap(argv[1], page, nullptr) == 0 ? 0 : 1;
}
END_OF_MAIN()
