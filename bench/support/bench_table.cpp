// Prints the rows that benchmarks appended to a file (--rows) as one table,
// notes under it, in the order they came.
// Usage: bench_table ROWS

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/harness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: bench_table ROWS\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "bench_table: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> notes;
    std::cout << pelzo::bench::tableHeader() << "\n";
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream s(line);
        for (std::string f; std::getline(s, f, '\t');)
            fields.push_back(f);
        const std::string text = pelzo::bench::tableLine(fields);
        if (fields.size() > 2 && fields[2] == "note")
            notes.push_back(text);
        else if (!text.empty())
            std::cout << text << "\n";
    }
    for (const std::string& n : notes)
        std::cout << n << "\n";
    return 0;
}
