/* tarvo in C, for the start-up benchmark: the same bytes, flushed at the same points, with the
 * same checks at the end, on musl's stdio. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int add(int first, int second) {
    return (int)((unsigned)first + (unsigned)second);
}

int main(void) {
    fputs("Hello vostrand\n", stdout);
    fflush(stdout);
    printf("%d\n", add(2, 3));
    fflush(stdout);
    fputs("hi\n", stdout);
    const int values[6] = {1, 2, 3, 4, 5, 6};
    int sum = 0;
    for (int index = 0; index < 6; ++index) {
        sum = add(sum, values[index]);
    }
    printf("sum of array is: %d\n", sum);
    if (fflush(stdout) != 0 || ferror(stdout) || close(STDOUT_FILENO) != 0) {
        fprintf(stderr, "tarvo: write error: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
