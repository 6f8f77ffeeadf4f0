#include "listout.h"

TOut iOut = {0, stdout, nullptr, 0, nullptr};
alignas(64) char iOutBuffer[KOUT_BUFFER_SIZE + KOUT_GUARD];

void outopen(std::FILE* aFile) {
    outdrain();
    iOut.iFile = aFile;
    iOut.iCapture = nullptr;
    iOut.iFailed = 0;
}

void outcapture(std::string* aText) {
    outdrain();
    iOut.iFile = nullptr;
    iOut.iCapture = aText;
    iOut.iFailed = 0;
}

void outdrain() {
    if (iOut.iUsed == 0) {
        return;
    }
    if (iOut.iFile != nullptr) {
        if (iOut.iFailed == 0 && std::fwrite(iOutBuffer, 1, iOut.iUsed, iOut.iFile) != iOut.iUsed) {
            // Nothing more of the listing can arrive whole: drop the rest.
            iOut.iFailed = 1;
        }
    } else if (iOut.iCapture != nullptr) {
        iOut.iCapture->append(iOutBuffer, iOut.iUsed);
    }
    iOut.iUsed = 0;
}

int outflush() {
    outdrain();
    if (iOut.iFile != nullptr && std::fflush(iOut.iFile) != 0) {
        iOut.iFailed = 1;
    }
    return iOut.iFailed != 0 ? -1 : 0;
}
