#include "app/working_directory.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "base/log.h"

namespace {

enum { kDirectoryBuffer = 1024 };

}  // namespace

void setWorkingDirectory(int argc, char** argv) {
    if (argc <= 0 || !argv || !argv[0])
        return;
    const char* path = argv[0];
    // Position 0 is never examined: "/zoom" stays where it was started.
    for (std::size_t i = std::strlen(path); i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            const std::string folder(path, i + 1);
            pelzo::out() << "Path from cwd to executable: " << folder << std::endl;
            if (chdir(folder.c_str()) != 0) {
                // Not reported: the program goes on where it was started.
            }
            return;
        }
    }
}

void currentDirectory(char* buffer) {
    if (!getcwd(buffer, kDirectoryBuffer - 1))
        buffer[0] = '\0';
}
