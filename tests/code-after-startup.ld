/* For the check that start-up's code ends the code: cold code after it. */
SECTIONS
{
  .text.late : { *(.text.abort) }
}
INSERT AFTER .fini;
