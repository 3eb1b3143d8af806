/* hello in C, for the start-up benchmark: the same bytes, each prompt flushed before its read
 * as the C++ streams' tie does, with the same checks at the end, on musl's stdio. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    int first = 0;
    int second = 0;
    fputs("input the first number \n", stdout);
    fflush(stdout);
    if (scanf("%d", &first) == 1) {
        fputs("input the second number \n", stdout);
        fflush(stdout);
        if (scanf("%d", &second) != 1) {
            second = 0;
        }
    } else {
        fputs("input the second number \n", stdout);
    }
    const int sum = (int)((unsigned)first + (unsigned)second);
    printf("result is: %d\n", sum);
    fflush(stdout);
    fputs("Hello C++ \n", stdout);
    const int readError = ferror(stdin);
    if (fflush(stdout) != 0 || ferror(stdout) || close(STDOUT_FILENO) != 0) {
        fprintf(stderr, "hello: write error: %s\n", strerror(errno));
        return 1;
    }
    return readError ? 1 : 0;
}
