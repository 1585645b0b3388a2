#include "shell/run.hpp"

// Arguments are not the program's: it takes none.
int main() { norvane::shell::main(); }
