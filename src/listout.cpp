/*
 * Keeps one global buffer and one current target for the whole listing. Text gathers in the buffer
 * until outdrain hands it to the stream or the capture string, and a change of target drains
 * first, so pending text still goes to the old one. With KORVEL_NAME_MARKS, buffer addresses are
 * also turned into offsets in the captured text.
 */
#include "listout.h"

#ifdef KORVEL_NAME_MARKS
#include "symbol.h"

#include <functional>
#endif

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
    // Emptied even when the write failed or was skipped, so outreserve still finds room
    // afterwards.
    iOut.iUsed = 0;
}

int outflush() {
    outdrain();
    if (iOut.iFile != nullptr && std::fflush(iOut.iFile) != 0) {
        iOut.iFailed = 1;
    }
    return iOut.iFailed != 0 ? -1 : 0;
}

#ifdef KORVEL_NAME_MARKS
namespace {

std::vector<TNameMark>* iMarks = nullptr;

// Where aAt stands in the captured text (in the buffer, when nothing is
// captured), when it is in the buffer.
bool capturedat(const char* aAt, std::size_t* aOffset) {
    // std::less orders pointers into different objects too, which the built-in comparison does not
    // promise.
    const std::less<const char*> before;
    if (iMarks == nullptr || before(aAt, iOutBuffer) ||
        !before(aAt, iOutBuffer + KOUT_BUFFER_SIZE)) {
        return false;
    }
    // With 300 bytes already captured, a name 20 bytes into the buffer is at 320.
    const std::size_t captured = iOut.iCapture != nullptr ? iOut.iCapture->size() : 0;
    *aOffset = captured + static_cast<std::size_t>(aAt - iOutBuffer);
    return true;
}

} // namespace

void outmarks(std::vector<TNameMark>* aMarks) {
    iMarks = aMarks;
}

void namemark(const char* aAt, std::size_t aSize, std::uint16_t aId) {
    std::size_t at = 0;
    if (capturedat(aAt, &at)) {
        iMarks->push_back({at, static_cast<std::uint32_t>(aSize), aId});
    }
}

void outmarkshift(const char* aFrom, std::ptrdiff_t aShift) {
    std::size_t from = 0;
    if (!capturedat(aFrom, &from)) {
        return;
    }
    // Walks back from the newest mark and stops at the first one before aFrom, which relies on
    // marks being in ascending order.
    for (auto mark = iMarks->rbegin(); mark != iMarks->rend() && mark->iAt >= from; ++mark) {
        mark->iAt = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mark->iAt) + aShift);
    }
}
#endif
