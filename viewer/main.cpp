// PelzoView: the picture viewer's two stages, told apart by the argument count.

#include "base/log.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
    pelzo::out() << "PelzoView ver. " << kViewerVersion << " starting." << std::endl;
    if (argc == 3) {
        const int r = parse_args(argv[1], argv[2]);
        if (r != kViewerOk)
            return r;
        pelzo::err() << "Trying to fork()..." << std::endl;
        return pv_fork(argv[1], argv[2]);
    }
    if (argc == 4)
        return rodyt(argv[1], argv[2]);
    pelzo::err() << "PelzoView: Bad arguments" << std::endl;
    return kViewerBadArguments;
}
END_OF_MAIN()
