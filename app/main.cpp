// perlwing-photos: the screen saver's executable.
#include <cstdio>
#include <cstring>

#include "PWModule.h"

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", PWModule::kName, PWModule::version());
        return 0;
    }
    fprintf(stderr, "perlwing-photos: the screen saver itself is not built yet\n");
    return 1;
}
