// Compiled with the programs' own flags. A local array whose address escapes always gets a stack
// canary under -fstack-protector-strong, whatever the optimizer makes of the programs' code.
void fill(char* buffer);

int stackProtectorProbe() {
    char buffer[64];
    fill(buffer);
    return buffer[0];
}
