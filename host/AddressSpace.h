#pragma once
// A limit of address space (ulimit -v), and the malloc arenas the process
// shares under it.

#include <cstdint>

class CAddressSpace {
public:
    uint64_t m_nLimit = 0;  ///< bytes; 0: no limit
    int m_nArenas = 0;

    /// Reads the limit; under one, makes the process share fewer malloc
    /// arenas and give its threads smaller stacks. Returns no limit when
    /// there is none or it cannot be read.
    static CAddressSpace FitAddressSpaceLimit();
};
