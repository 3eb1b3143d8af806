/* The release executables' layout for start-up where pages are larger than 4 KiB (where they
   are 4 KiB, startup-code.ld is), beside layout/startup-order.txt: .init and .fini, which start-up
   and exit run, go before .text, where the order puts the rest of what start-up runs, instead of
   after all the code, a page-fault further. */
SECTIONS
{
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
}
INSERT BEFORE .text;
