#pragma once
// The workbench's working directory: the program's own folder, so that the
// preview file and the viewer sit beside it, and where the file selectors
// start.

// Makes the folder part of argv[0] the working directory. A bare name, or a
// path whose only separator is its first character, changes nothing.
void setWorkingDirectory(int argc, char** argv);

// The working directory into `buffer` (1024 bytes), at most 1022
// characters; empty when it does not fit.
void currentDirectory(char* buffer);
