// The read floor: read(2)s standard input in 64 KiB blocks, as gridsim
// does, and touches nothing. What no program that reads its input can beat.
#include <unistd.h>

int main() {
    static char block[64 * 1024];
    while (::read(0, block, sizeof block) > 0) {
    }
    return 0;
}
