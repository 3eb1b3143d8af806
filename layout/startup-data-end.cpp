// Linked into the release executables with layout/startup-data.ld, which puts this byte after all
// their zero-initialised data: a section with contents among that data makes lld write all of it
// into the file, instead of leaving it to an anonymous mapping that the kernel makes at every
// start (see layout/startup-order.sh). Nothing reads or writes it.
[[gnu::used, gnu::section(".data.bss_in_file")]] static char bss_in_file;
