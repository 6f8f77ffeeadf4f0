#include "expresion.h"

// Placeholder until the formatter lands: every expression is refused.
int exprtostr(TMem* aMem, const TMem* mSymbol, char* out, std::size_t aStrMaxSize) {
    (void)aMem;
    (void)mSymbol;
    if (aStrMaxSize > 0) {
        out[0] = 0;
    }
    return -1;
}
