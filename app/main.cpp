// PelzoZoom: the workbench window.

#include <allegro.h>

#include "app/application.h"

int main(int argc, char** argv) {
    CApplication::init();
    if (argc > 0)
        CApplication::instance()->setWorkingDirectory(argc, argv);
    const int result = CApplication::instance()->run();
    CApplication::deleteInstance();
    return result;
}
END_OF_MAIN()
