/*
 * Assembles images of tapes, disks and snapshots in memory, and turns a parsed container back into
 * text or bytes for comparing. The builders append to a growing buffer or write at fixed offsets
 * into a header of known size, and keep no state between calls. Words go through putword, low byte
 * first. The TR-DOS formats share trdosentry for the catalogue bytes and trdossectors for the
 * contents, so a file's sector count and its padded data agree. Checksums are taken over the bytes
 * already in the buffer, so the order of appending matters.
 */
#include "mediabuilder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zeb {

namespace {

// Bits above the low 16 are dropped: 0x1234 is written as 34 12. A 32-bit field takes two calls,
// low word first.
void putword(Bytes* aTo, std::uint32_t aValue) {
    aTo->push_back(static_cast<std::uint8_t>(aValue));
    aTo->push_back(static_cast<std::uint8_t>(aValue >> 8U));
}

constexpr std::size_t KSECTOR = 256;

// Rounds up to whole sectors: 0 bytes give 0, 256 give 1 and 257 give 2. The count has to fit in a
// byte, which holds for contents of up to 65280 bytes.
std::uint8_t sectorcount(const Bytes& aBytes) {
    return static_cast<std::uint8_t>((aBytes.size() + KSECTOR - 1) / KSECTOR);
}

} // namespace

Bytes trdosentry(const TTrdosFile& aFile) {
    Bytes out(aFile.iName.begin(), aFile.iName.end());
    // Pads a short name and cuts a long one, which keeps the fields after it at their fixed
    // offsets.
    out.resize(8, ' ');
    out.push_back(aFile.iType);
    putword(&out, aFile.iStart);
    putword(&out, static_cast<std::uint32_t>(aFile.iBytes.size()));
    out.push_back(sectorcount(aFile.iBytes));
    return out;
}

Bytes trdossectors(const TTrdosFile& aFile) {
    Bytes out = aFile.iBytes;
    out.resize(std::size_t{sectorcount(aFile.iBytes)} * KSECTOR, 0);
    return out;
}

Bytes buildscl(const std::vector<TTrdosFile>& aFiles) {
    Bytes out{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', static_cast<std::uint8_t>(aFiles.size())};
    for (const TTrdosFile& file : aFiles) {
        const Bytes entry = trdosentry(file);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // The contents follow in the order of the entries, which hold no position; a reader finds a
    // file by adding up the sector counts before it.
    for (const TTrdosFile& file : aFiles) {
        const Bytes sectors = trdossectors(file);
        out.insert(out.end(), sectors.begin(), sectors.end());
    }
    // The sum covers everything so far, signature and file count included, and is finished before
    // its own four bytes are appended.
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : out) {
        sum += byte;
    }
    putword(&out, sum & 0xFFFFU);
    putword(&out, sum >> 16U);
    return out;
}

Bytes buildhobeta(const TTrdosFile& aFile) {
    Bytes out = trdosentry(aFile);
    // The sector count stands one byte later than in a catalogue, after a zero.
    out.insert(out.end() - 1, 0);
    // The header has 15 bytes here, so i runs from 0 to 14. The contents are appended after the
    // sum and are not covered by it.
    unsigned sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        sum += 257U * out[i] + static_cast<unsigned>(i);
    }
    putword(&out, sum & 0xFFFFU);
    const Bytes sectors = trdossectors(aFile);
    out.insert(out.end(), sectors.begin(), sectors.end());
    return out;
}

// The size field counts the body alone, without the tag and its own four bytes.
Bytes pzxblock(std::string_view aTag, const Bytes& aBody) {
    Bytes out(aTag.begin(), aTag.end());
    putword(&out, static_cast<std::uint32_t>(aBody.size()) & 0xFFFFU);
    putword(&out, static_cast<std::uint32_t>(aBody.size() >> 16U));
    out.insert(out.end(), aBody.begin(), aBody.end());
    return out;
}

Bytes pzxheader(std::uint8_t aMajor) {
    return pzxblock("PZXT", {aMajor, 0});
}

Bytes pzxdata(const Bytes& aFramed) {
    Bytes body;
    // Bit 31 is the starting pulse level and the rest the number of bits: 19 framed bytes give 152
    // bits, stored as 0x80000098.
    const auto bits = static_cast<std::uint32_t>(aFramed.size() * 8) | 0x80000000U;
    putword(&body, bits & 0xFFFFU);
    putword(&body, bits >> 16U);
    putword(&body, 945); // the tail pulse
    // Two pulses for a 0 bit and two for a 1 bit; their durations follow in that order.
    body.push_back(2);
    body.push_back(2);
    for (const std::uint32_t pulse : {855U, 855U, 1710U, 1710U}) {
        putword(&body, pulse);
    }
    body.insert(body.end(), aFramed.begin(), aFramed.end());
    return pzxblock("DATA", body);
}

Bytes pzxpause(std::uint32_t aDuration) {
    Bytes body;
    putword(&body, aDuration & 0xFFFFU);
    putword(&body, aDuration >> 16U);
    return pzxblock("PAUS", body);
}

Bytes pzxpulses() {
    // The ROM's pilot tone and sync pulses: a count with bit 15 set, a
    // duration, then the two sync pulses.
    Bytes body;
    putword(&body, 0x8000U | 3223U);
    putword(&body, 2168);
    putword(&body, 667);
    putword(&body, 735);
    return pzxblock("PULS", body);
}

Bytes buildtrd(const std::vector<TTrdosFile>& aFiles) {
    // Track 0 in full: the catalogue in sectors 0 to 7 has room for 128 entries of 16 bytes, and
    // sector 8 describes the disk.
    Bytes out(16 * KSECTOR, 0);
    std::uint32_t next = 16; // logical sector: track 1, sector 0
    for (std::size_t i = 0; i < aFiles.size(); ++i) {
        Bytes entry = trdosentry(aFiles[i]);
        // The place of the contents completes the entry to 16 bytes. A first file of 300 bytes
        // takes sectors 0 and 1 of track 1, so the second starts at logical sector 18, stored as
        // sector 2, track 1.
        entry.push_back(static_cast<std::uint8_t>(next % 16));
        entry.push_back(static_cast<std::uint8_t>(next / 16));
        std::copy(entry.begin(), entry.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 16));
        const Bytes sectors = trdossectors(aFiles[i]);
        out.insert(out.end(), sectors.begin(), sectors.end());
        next += sectorcount(aFiles[i].iBytes);
    }
    // Taken after the loop, because the inserts can move the buffer and would leave an earlier
    // pointer dangling.
    std::uint8_t* const info = out.data() + 8 * KSECTOR;
    info[0xE1] = static_cast<std::uint8_t>(next % 16);
    info[0xE2] = static_cast<std::uint8_t>(next / 16);
    info[0xE3] = 0x16; // 80 tracks, two sides
    info[0xE4] = static_cast<std::uint8_t>(aFiles.size());
    // Counts the free sectors of the whole disk, although the image ends earlier: next at 18
    // leaves 2542, stored as EE 09.
    const std::uint32_t free = 160 * 16 - next;
    info[0xE5] = static_cast<std::uint8_t>(free);
    info[0xE6] = static_cast<std::uint8_t>(free >> 8U);
    info[0xE7] = 0x10;
    std::fill_n(info + 0xF5, 8, ' ');
    return out;
}

Bytes builddsk(bool aExtended, std::uint32_t aSectors, std::uint8_t aSizeCode,
               const Bytes& aLogical) {
    // Size code 2 gives 512 bytes, and nine such sectors a track of 4608. aSectors must not be 0,
    // since the track size is a divisor below. A partly filled last track counts as a whole one.
    const std::size_t size = std::size_t{128} << aSizeCode;
    const std::size_t trackBytes = aSectors * size;
    const std::size_t tracks = (aLogical.size() + trackBytes - 1) / trackBytes;
    const std::string signature = aExtended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                                            : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    Bytes out(256, 0);
    std::copy(signature.begin(), signature.end(), out.begin());
    const std::string writer = "korvel";
    std::copy(writer.begin(), writer.end(), out.begin() + 0x22);
    out[0x30] = static_cast<std::uint8_t>(tracks);
    out[0x31] = 1;
    // A track is stored with its 256-byte information block. Nine sectors of 512 bytes make 4864:
    // the extended form writes 19 for each track, in units of 256 bytes, and the standard form one
    // word, 00 13, for all tracks.
    const std::size_t stored = 256 + trackBytes;
    if (aExtended) {
        std::fill_n(out.begin() + 0x34, tracks, static_cast<std::uint8_t>(stored / 256));
    } else {
        out[0x32] = static_cast<std::uint8_t>(stored);
        out[0x33] = static_cast<std::uint8_t>(stored >> 8U);
    }
    // For nine sectors the order is 1 3 5 7 9 2 4 6 8.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= aSectors; id += 2) {
        ids.push_back(id);
    }
    for (std::uint32_t id = 2; id <= aSectors; id += 2) {
        ids.push_back(id);
    }
    for (std::size_t t = 0; t < tracks; ++t) {
        Bytes info(256, 0);
        const std::string tag = "Track-Info\r\n";
        std::copy(tag.begin(), tag.end(), info.begin());
        info[0x10] = static_cast<std::uint8_t>(t);
        info[0x14] = aSizeCode;
        info[0x15] = static_cast<std::uint8_t>(aSectors);
        info[0x16] = 0x52;
        info[0x17] = 0xE5;
        Bytes data;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The sector list starts at 0x18 with eight bytes a sector, so the block has room for
            // 29 sectors.
            std::uint8_t* const sector = info.data() + 0x18 + 8 * i;
            sector[0] = static_cast<std::uint8_t>(t);
            sector[2] = static_cast<std::uint8_t>(ids[i]);
            sector[3] = aSizeCode;
            if (aExtended) {
                sector[6] = static_cast<std::uint8_t>(size);
                sector[7] = static_cast<std::uint8_t>(size >> 8U);
            }
            // The id, not the place in the list, picks the logical sector: with nine sectors of
            // 512 bytes, id 3 on track 1 reads from 4608 + 2 * 512 = 5632.
            const std::size_t from = t * trackBytes + (ids[i] - 1) * size;
            for (std::size_t j = 0; j < size; ++j) {
                data.push_back(from + j < aLogical.size() ? aLogical[from + j] : 0xE5);
            }
        }
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

Bytes plus3disk(std::uint32_t aTracks, std::uint32_t aSectors, std::uint8_t aSizeCode,
                const std::vector<TPlus3File>& aFiles) {
    const std::size_t KTRACK = aSectors * (std::size_t{128} << aSizeCode);
    constexpr std::size_t KBLOCK = 1024;
    // A directory entry that starts with 0xE5 is unused, so the slots after the last file read as
    // free.
    Bytes out(aTracks * KTRACK, 0xE5);
    // The format record: +3 format, one side, the tracks, the sectors and
    // their size code, one reserved track, 1K blocks (shift 3), one directory
    // block, the gaps.
    const Bytes format{0,
                       0,
                       static_cast<std::uint8_t>(aTracks),
                       static_cast<std::uint8_t>(aSectors),
                       aSizeCode,
                       1,
                       3,
                       1,
                       0x2A,
                       0x52};
    std::copy(format.begin(), format.end(), out.begin());
    // Block 0 is the directory, right after the reserved track.
    std::size_t block = 1;
    for (std::size_t f = 0; f < aFiles.size(); ++f) {
        const TPlus3File& file = aFiles[f];
        // A file of 3000 bytes takes 3 blocks and 24 records of 128 bytes. As the first file it
        // gets blocks 1, 2 and 3, and the next one starts at 4.
        const std::size_t blocks = (file.iBytes.size() + KBLOCK - 1) / KBLOCK;
        const std::size_t records = (file.iBytes.size() + 127) / 128;
        Bytes entry{0};
        std::string name = file.iName;
        name.resize(8, ' ');
        std::string ext = file.iExt;
        ext.resize(3, ' ');
        entry.insert(entry.end(), name.begin(), name.end());
        entry.insert(entry.end(), ext.begin(), ext.end());
        entry.insert(entry.end(), {0, 0, 0, static_cast<std::uint8_t>(records)});
        // Block numbers are single bytes. 0 marks an unused place, which is unambiguous because
        // block 0 holds the directory.
        for (std::size_t b = 0; b < 16; ++b) {
            entry.push_back(b < blocks ? static_cast<std::uint8_t>(block + b) : 0);
        }
        std::copy(entry.begin(), entry.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(KTRACK + f * 32));
        // An entry has places for 16 blocks, and the contents have to end within the last track.
        // The test stands before the copy of the contents, which would otherwise run past the
        // buffer.
        if (blocks > 16 || KTRACK + (block + blocks) * KBLOCK > out.size()) {
            throw std::length_error("plus3disk: the files do not fit the disk");
        }
        Bytes data = file.iBytes;
        data.resize(blocks * KBLOCK, 0);
        std::copy(data.begin(), data.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(KTRACK + block * KBLOCK));
        block += blocks;
    }
    return out;
}

Bytes buildsna48(const Bytes& aMemory) {
    Bytes out(27, 0);
    // The stack pointer at the top of the screen, so that a converter that
    // pops the PC finds one there.
    out[23] = 0x00;
    out[24] = 0x40;
    out.insert(out.end(), aMemory.begin(), aMemory.end());
    // Brings the file to 49179 bytes: short memory is filled with zeros and longer memory is cut.
    out.resize(27 + 49152, 0);
    return out;
}

Bytes buildsna128(const std::vector<Bytes>& aBanks, unsigned aPaged) {
    // A missing or short bank is filled with zeros, so the result is 16 KiB whatever aBanks holds.
    auto bank = [&aBanks](unsigned aNumber) {
        Bytes b = aNumber < aBanks.size() ? aBanks[aNumber] : Bytes{};
        b.resize(16384, 0);
        return b;
    };
    Bytes out(27, 0);
    out[23] = 0x00;
    out[24] = 0x40;
    // The banks seen at 0x4000, 0x8000 and 0xC000 come first, as in the 48K form.
    for (const unsigned n : {5U, 2U, aPaged}) {
        const Bytes b = bank(n);
        out.insert(out.end(), b.begin(), b.end());
    }
    putword(&out, 0);
    out.push_back(static_cast<std::uint8_t>(aPaged));
    out.push_back(0);
    // The banks not yet written, in ascending order. With aPaged 0 five remain and the file has
    // 131103 bytes; with aPaged 5 or 2 that bank was written twice, six remain and the file has
    // 147487.
    for (unsigned n = 0; n < 8; ++n) {
        if (n != 5 && n != 2 && n != aPaged) {
            const Bytes b = bank(n);
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    return out;
}

Bytes plus3file(std::uint8_t aType, std::uint16_t aStart, const Bytes& aData) {
    Bytes out{'P', 'L', 'U', 'S', '3', 'D', 'O', 'S', 0x1A, 1, 0};
    // The length of the file with its 128-byte header: 100 data bytes give 228. The word after the
    // type counts the data alone.
    const auto length = static_cast<std::uint32_t>(aData.size() + 128);
    putword(&out, length & 0xFFFFU);
    putword(&out, length >> 16U);
    out.push_back(aType);
    putword(&out, static_cast<std::uint32_t>(aData.size()));
    putword(&out, aStart);
    putword(&out, 32768);
    // Fills the header up to its last byte, which takes the sum of the 127 before it, modulo 256.
    out.resize(127, 0);
    unsigned sum = 0;
    for (const std::uint8_t byte : out) {
        sum += byte;
    }
    out.push_back(static_cast<std::uint8_t>(sum));
    out.insert(out.end(), aData.begin(), aData.end());
    return out;
}

Bytes z80pack(const Bytes& aMemory) {
    Bytes out;
    std::size_t i = 0;
    while (i < aMemory.size()) {
        const std::uint8_t b = aMemory[i];
        std::size_t run = 1;
        // The count is one byte, so 300 zeros are written as a run of 255 and one of 45.
        while (i + run < aMemory.size() && aMemory[i + run] == b && run < 255) {
            ++run;
        }
        // A coded run takes four bytes, so it saves space from five on. Two 0xED are coded
        // although they grow, or a reader would take them for the start of a run.
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
            i += run;
        } else if (b == 0xED && i + 1 < aMemory.size()) {
            // The follower goes out with the 0xED, so a run starting there is counted from its
            // second byte: ED and five zeros become ED 00 and four plain zeros. Otherwise the ED
            // ED of a coded run could come right after this ED and be misread.
            out.insert(out.end(), {0xED, aMemory[i + 1]});
            i += 2;
        } else {
            out.push_back(b);
            ++i;
        }
    }
    return out;
}

Bytes buildz80v1(const Bytes& aMemory, bool aCompressed) {
    Bytes memory = aMemory;
    memory.resize(49152, 0);
    Bytes out(30, 0);
    out[6] = 0x00; // PC 0x8000: not 0, so version 1
    out[7] = 0x80;
    out[8] = 0x00; // SP 0x4000
    out[9] = 0x40;
    out[12] = aCompressed ? 0x20 : 0x00;
    if (aCompressed) {
        const Bytes packed = z80pack(memory);
        out.insert(out.end(), packed.begin(), packed.end());
        // The end marker looks like a run of length 0, which z80pack does not produce.
        out.insert(out.end(), {0x00, 0xED, 0xED, 0x00});
    } else {
        out.insert(out.end(), memory.begin(), memory.end());
    }
    return out;
}

std::string containerlist(const TContainer& aOut, std::span<const std::uint8_t> aIn) {
    constexpr const char* KHOW_TEXTS[] = {"file", "tape", "disk", "deleted"};
    std::string out;
    char line[256];
    for (const TContainerEntry& entry : aOut.iEntries) {
        char name[KMAX_ENTRY_NAME_TEXT];
        containernametext(entry, name, sizeof name);
        // A dash stands for a value the entry lacks, which keeps the columns in place.
        char start[8] = "-";
        if (entry.iHasStart) {
            (void)std::snprintf(start, sizeof start, "%u", unsigned{entry.iStart});
        }
        char length[12] = "-";
        if (entry.iHasLength) {
            (void)std::snprintf(length, sizeof length, "%lu",
                                static_cast<unsigned long>(entry.iLength));
        }
        // Bad sums that are neither the header's alone nor the data's alone are shown as both.
        const char* check = !entry.iChecked ? "-"
                            : entry.iBadSums == 0
                                ? "ok"
                                : (entry.iBadSums == KSUM_BAD_HEADER ? "bad-header"
                                   : entry.iBadSums == KSUM_BAD_DATA ? "bad-data"
                                                                     : "bad-both");
        (void)std::snprintf(line, sizeof line, "%lu %s %lu %s %s %s %s %s %zu\n",
                            static_cast<unsigned long>(entry.iIndex), KHOW_TEXTS[entry.iHow],
                            static_cast<unsigned long>(entry.iOffset), name, entry.iType, start,
                            length, check, containerdata(&aOut, aIn, entry).size());
        out += line;
    }
    for (const TContainerRegion& region : aOut.iRegions) {
        constexpr const char* KKIND_TEXTS[] = {"memory", "bank", "sectors"};
        (void)std::snprintf(line, sizeof line, "region %s %lu %lu %zu\n", KKIND_TEXTS[region.iKind],
                            static_cast<unsigned long>(region.iBank),
                            static_cast<unsigned long>(region.iAddress),
                            containerregion(&aOut, aIn, region).size());
        out += line;
    }
    char result[KMAX_CONTAINER_TEXT];
    containerresulttext(&aOut, result, sizeof result);
    return out + result + "\n";
}

Bytes head(const Bytes& aBytes, std::size_t aSize) {
    return {aBytes.begin(),
            aBytes.begin() + static_cast<std::ptrdiff_t>(std::min(aSize, aBytes.size()))};
}

Bytes changed(const Bytes& aBytes, std::size_t aAt, std::uint8_t aValue) {
    Bytes out = aBytes;
    // at() throws when aAt is past the end, so a wrong offset cannot go unnoticed.
    out.at(aAt) = aValue;
    return out;
}

Bytes entrybytes(const TContainer& aOut, std::span<const std::uint8_t> aIn, std::uint32_t aIndex) {
    if (aIndex == 0 || aIndex > aOut.iEntries.size()) {
        return {};
    }
    const std::span<const std::uint8_t> data = containerdata(&aOut, aIn, aOut.iEntries[aIndex - 1]);
    return {data.begin(), data.end()};
}

Bytes regionbytes(const TContainer& aOut, std::span<const std::uint8_t> aIn, int aKind,
                  std::uint32_t aBank) {
    for (const TContainerRegion& region : aOut.iRegions) {
        // The first match wins; without one the result is empty.
        if (region.iKind == aKind && region.iBank == aBank) {
            const std::span<const std::uint8_t> data = containerregion(&aOut, aIn, region);
            return {data.begin(), data.end()};
        }
    }
    return {};
}

} // namespace zeb
