// The fuzzer's mutator. Every other mutation changes only the bytes of one
// line record's body, in place, which keeps the container valid: the table,
// the count and the record framing stay as they were. Random changes to a
// whole image seldom keep a symbol count that matches its table, so without
// this the fuzzer would rarely list an image with a large table, two-byte ids
// or ids near the table's top. The other mutations are libFuzzer's own.
#include <cstddef>
#include <cstdint>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* aData, std::size_t aSize,
                                        std::size_t aMaxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* aData, std::size_t aSize,
                                               std::size_t aMaxSize, unsigned aSeed) {
    if ((aSeed & 1U) == 0 || aSize == 0) {
        return LLVMFuzzerMutate(aData, aSize, aMaxSize);
    }
    // The records from the last byte down, as far as they are well framed:
    // the lowest address and the size of each body, the header excluded.
    constexpr std::size_t KMAX_RECORDS = 256;
    std::size_t bodyAt[KMAX_RECORDS];
    std::size_t bodySize[KMAX_RECORDS];
    std::size_t records = 0;
    std::size_t left = aSize; // bytes from the image's start up to the next header
    while (left != 0 && records < KMAX_RECORDS) {
        const std::size_t size = aData[left - 1] & 0x7FU;
        if (size == 0 || size > left) {
            break;
        }
        bodyAt[records] = left - size;
        bodySize[records] = size - 1;
        ++records;
        left -= size;
    }
    const unsigned pick = aSeed >> 1U;
    for (std::size_t tried = 0; tried < records; ++tried) {
        const std::size_t k = (pick + tried) % records;
        if (bodySize[k] != 0) {
            // The body keeps its size: what a shrinking mutation leaves after
            // its new end are the body's old bytes.
            (void)LLVMFuzzerMutate(aData + bodyAt[k], bodySize[k], bodySize[k]);
            return aSize;
        }
    }
    return LLVMFuzzerMutate(aData, aSize, aMaxSize);
}
