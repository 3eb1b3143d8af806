/* Debian's libgcc_eh is built for glibc, whose _dl_find_object tells the unwinder where the
 * unwind tables of the code at an address are; musl has no such function, so here is one for a
 * static executable: the program's own binary search table (PT_GNU_EH_FRAME, which
 * --eh-frame-hdr makes), found through musl's dl_iterate_phdr. The unwinder asks it on the first
 * throw, not before. Linked with crtbegin.o instead of the static crtbeginT.o (start-files/ of
 * the runtime), the program registers no unwind tables at start-up: GCC 13 and later sort every
 * entry of a table when it is registered, which costs four times all the rest of start-up.
 * tests/throws-and-catches.cpp checks that an exception still finds its handler in an executable
 * linked like tarvo and hello; without this function it aborts. */
#include <link.h>
#include <stddef.h>

/* glibc's layout, which libgcc was compiled against, on the 64-bit targets that have neither
 * dlfo_eh_dbase nor dlfo_eh_count. */
struct dl_find_object {
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    void* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long reserved[7];
};

int _dl_find_object(void* address, struct dl_find_object* result);

struct search {
    size_t address;
    struct dl_find_object* result;
};

static int lookIn(struct dl_phdr_info* info, size_t size, void* data) {
    struct search* search = data;
    void* tables = NULL;
    size_t start = 0;
    size_t end = 0;
    (void)size;
    for (size_t i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* header = &info->dlpi_phdr[i];
        const size_t from = info->dlpi_addr + header->p_vaddr;
        if (header->p_type == PT_GNU_EH_FRAME) {
            tables = (void*)from;
        } else if (header->p_type == PT_LOAD && from <= search->address &&
                   search->address - from < header->p_memsz) {
            start = from;
            end = from + header->p_memsz;
        }
    }
    if (tables == NULL || end == 0) {
        return 0;
    }
    search->result->dlfo_flags = 0;
    search->result->dlfo_map_start = (void*)start;
    search->result->dlfo_map_end = (void*)end;
    search->result->dlfo_link_map = NULL;
    search->result->dlfo_eh_frame = tables;
    return 1;
}

int _dl_find_object(void* address, struct dl_find_object* result) {
    struct search search = {(size_t)address, result};
    return dl_iterate_phdr(lookIn, &search) == 1 ? 0 : -1;
}
