/* For the check that the file holds all the writable data: zero-initialised data after it. */
SECTIONS
{
  .bss.late (NOLOAD) : { . += 0x10000; }
}
INSERT AFTER .bss;
