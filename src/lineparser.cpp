#include "lineparser.h"

int skipline(TMem* aMem) {
    const int size = mget(aMem) & 0x7F;
    if (size == 0) {
        return 0;
    }
    msetsizelimit(aMem, static_cast<std::uint32_t>(size - 1));
    mskipsizelimit(aMem);
    return size;
}

// The line decoder is not written yet: every record is refused.
int parseline(TMem* mSource, const TMem* mSymbol) {
    (void)mSource;
    (void)mSymbol;
    return -1;
}
