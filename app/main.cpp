// PelzoZoom: the workbench window.

#include <allegro.h>

#include "app/application.h"
#include "app/working_directory.h"
#include "methods/curve/method_furje.h"

// The Fourier method's maker lives as long as the program: its line comes
// before anything main writes, its farewell after.
CFurje2dMaker furje2dMaker;

int main(int argc, char** argv) {
    CApplication::init();
    if (argc > 0)
        setWorkingDirectory(argc, argv);
    const int result = CApplication::instance()->run();
    CApplication::deleteInstance();
    return result;
}
END_OF_MAIN()
