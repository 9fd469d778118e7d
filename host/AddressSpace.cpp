#include "host/AddressSpace.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>

// Under a limit of address space, each thread's malloc arena reserves 64 MiB
// of it and its stack 8 MiB: a batch's workers would soon find none left and
// fall back to one mapping per allocation, a thousand times slower. Such a
// process shares fewer arenas (one a GiB) and has smaller stacks.
CAddressSpace CAddressSpace::FitAddressSpaceLimit() {
    CAddressSpace space;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return space;
    space.m_nLimit = limit.rlim_cur;
    const rlim_t gib = rlim_t{1} << 30;
    space.m_nArenas = static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / gib, 1, 8));
    ::mallopt(M_ARENA_MAX, space.m_nArenas);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return space;
    if (::pthread_attr_setstacksize(&attr, size_t{2} << 20) == 0)
        ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
    return space;
}
