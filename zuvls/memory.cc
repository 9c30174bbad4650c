#include "zuvls/memory.h"

#if ZUV_TCMALLOC
#include <gperftools/malloc_extension_c.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zuv::ls {

void KeepMemoryLow() {
#if ZUV_TCMALLOC
  MallocExtension_SetNumericProperty("tcmalloc.aggressive_memory_decommit", 1);
#elif defined(__GLIBC__)
  // A fixed threshold: blocks of a megabyte or more are mapped on their own and unmapped when
  // freed (the default threshold rises with every such block freed, and then keeps them).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void GiveBackMemory() {
#if ZUV_TCMALLOC
  // The small blocks the thread's cache holds go back to the heap first, so that their pages
  // can go too (the cache fills again as the server goes on).
  MallocExtension_MarkThreadIdle();
  MallocExtension_ReleaseFreeMemory();
#elif defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zuv::ls
