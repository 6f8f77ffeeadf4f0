#include "instrtable.h"

// Placeholder until the tables land: every combination is refused.
int instrtostr(unsigned prefix, unsigned opcode, char* out, std::size_t aStrMaxSize) {
    (void)prefix;
    (void)opcode;
    if (aStrMaxSize > 0) {
        out[0] = 0;
    }
    return 1;
}
