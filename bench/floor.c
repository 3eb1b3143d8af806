/* A static glibc program that makes the same system calls as limit.c, through the C library's
 * own functions: how near glibc's start-up lets a program come to the limit. */
#include <unistd.h>

static char buffer[1024];

int main(void) {
    // Unrolled, so that the calls are the program's and nothing else.
#pragma GCC unroll 64
    for (unsigned long i = 0; i < sizeof writes / sizeof *writes; ++i) {
        if (writes[i].text != 0) {
            (void)!write(1, writes[i].text, writes[i].size);
        } else {
            (void)!read(0, buffer, sizeof buffer);
        }
    }
    close(1);
    return 0;
}
