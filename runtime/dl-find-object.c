/* Debian's libgcc_eh is built for glibc, whose _dl_find_object tells the unwinder where a loaded
 * object's unwind tables are; musl has no such function. libgcc first searches the tables that
 * the start files register (crtbeginT.o, in a static executable), which cover the whole program,
 * and asks _dl_find_object only about an address outside them: "not found" is then the truth.
 * tests/throws-and-catches.cpp checks that an exception still finds its handler in an executable
 * linked like tarvo and hello; without the registered tables it aborts. */
struct dl_find_object;

int _dl_find_object(void* address, struct dl_find_object* result);

int _dl_find_object(void* address, struct dl_find_object* result) {
    (void)address;
    (void)result;
    return -1;
}
