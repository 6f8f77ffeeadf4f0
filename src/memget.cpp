/*
 * Starts the stepped reader with no size limit in force, and marks records bad without letting a
 * later fault replace the first.
 */
#include "memget.h"

#include <cassert>

void minit(TMem* aMem, std::uint8_t* aStart, std::uint32_t aLength, std::int32_t aStep) {
    assert(aLength > 0);
    assert(aStep != 0);
    aMem->iPtr = aStart;
    aMem->iLength = aLength;
    aMem->iStep = aStep;
    aMem->iSizeLimit = 0;
    aMem->iEnableSizeLimit = 0;
}

void rfail(TRecord* aRecord, std::uint32_t aFault) {
    assert(aFault != 0);
    aRecord->iFault = aRecord->iFault != 0 ? aRecord->iFault : aFault;
}
