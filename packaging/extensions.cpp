// Prints the extensions of the format table, one line, for the completion
// script made at build time.

#include <iostream>

#include "picture/codec.h"

int main() {
    const char* separator = "";
    for (const picture::SFormat& f : picture::formats())
        for (const char* ext : f.exts) {
            std::cout << separator << ext;
            separator = " ";
        }
    std::cout << "\n";
    return 0;
}
