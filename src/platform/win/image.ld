/* The image's layout: one section holding the code, the constant data and
   the import tables, so that the 32-bit image is its headers and one 512-byte
   block. The section is code, execute and read only: the loader makes the
   address table writable while it binds the imports, as it does wherever
   that table sits in read-only data. Every import is called through the
   address table, so the import libraries' jump stubs are left out. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(EXCLUDE_FILE(*libkernel32.a:* *libmsvcrt.a:*) .text)
    *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rdata.*)
    /* The linker fills the import and address table directories from these
       symbols, taking their values as image-relative addresses. */
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The null descriptor that ends the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /DISCARD/ : { *(.text) *(.comment) *(.debug*) *(.eh_frame) *(.pdata) *(.xdata) *(.note*) }
}
