/* The limit of a program's start-up: the system calls that move its data, as output.h lists
 * them (its writes, and its reads of standard input), then the close of standard output and
 * exit_group, made by a static program with no C library at all, which nothing can start faster
 * than. For x86-64. */
static char buffer[1024];

static long call(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

void _start(void) {
    // Unrolled, so that the calls are the program's and nothing else.
#pragma GCC unroll 64
    for (unsigned long i = 0; i < sizeof writes / sizeof *writes; ++i) {
        if (writes[i].text != 0) {
            call(1, 1, (long)writes[i].text, (long)writes[i].size);
        } else {
            call(0, 0, (long)buffer, sizeof buffer);
        }
    }
    call(3, 1, 0, 0);
    call(231, 0, 0, 0);
    __builtin_unreachable();
}
