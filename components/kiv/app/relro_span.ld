/* The loader write-protects the relocated data (RELRO) once it has relocated
   it. Linux invalidates a range of up to 33 pages one page at a time and a
   larger one at once; under shadow paging each single-page invalidation traps
   to the hypervisor (about 40 us on the virtual machines kiv is measured on,
   half a whole flush), so protecting some thirty pages cost a millisecond of
   every start. This block of zeros, never read or written, keeps the region
   wider than that ceiling. Placed last before .dynamic, it also fills the window
   of pages the kernel maps around the loader's first read of .dynamic, so
   that fewer relocated pages are mapped read-only and then copied. */
SECTIONS
{
  .data.rel.ro.span : { . += 34 * 4096; BYTE(0) }
}
INSERT AFTER .data.rel.ro;
