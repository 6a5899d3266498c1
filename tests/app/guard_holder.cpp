// Takes the single-instance guard in the folder given as argument, says
// "held" (or "refused") on stdout and then waits until it is killed.
#include "app/single_instance.h"

#include <QString>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    tarnvik::SingleInstanceGuard guard(QString::fromLocal8Bit(argv[1]));
    if (guard.IsAnotherInstanceRunning()) {
        std::puts("refused");
        std::fflush(stdout);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
