// Writes a synthetic collection of titles for bench/find.sh: tapes, TR-DOS
// disks and 48K snapshots in turn, each holding one of the given source
// images (on the tape as a code file, on the disk in its catalogue, in the
// snapshot's memory at an address of its own) among bytes that compress no
// better than machine code, about 100 KiB a title. Each title goes to
// DIR/NNNNN/ as one file, for zip to take; DIR/planted.txt says where each
// snapshot's image lies.
//
//   korvel_mkcollection DIR COUNT IMAGE...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A TR-DOS disk: 16 sectors of 256 bytes a track, the disk's info in sector 8.
constexpr std::size_t KSECTOR_BYTES = 256;
constexpr std::size_t KTRACK_BYTES = 16 * KSECTOR_BYTES;
constexpr std::size_t KDISK_TRACKS = 40;
constexpr std::size_t KINFO_SECTOR = 8;

// Bytes of a middling entropy: runs of random bytes and of repeated ones.
void fill(std::mt19937* aRandom, std::uint8_t* aTo, std::size_t aSize) {
    for (std::size_t i = 0; i < aSize; ++i) {
        aTo[i] = static_cast<std::uint8_t>((*aRandom)() % 4 == 0 ? 0 : (*aRandom)());
    }
}

void word(Bytes* aOut, std::size_t aAt, std::uint32_t aValue) {
    (*aOut)[aAt] = static_cast<std::uint8_t>(aValue);
    (*aOut)[aAt + 1] = static_cast<std::uint8_t>(aValue >> 8U);
}

void tapblock(Bytes* aTape, std::uint8_t aFlag, const Bytes& aData) {
    const auto length = static_cast<std::uint32_t>(aData.size() + 2);
    aTape->push_back(static_cast<std::uint8_t>(length));
    aTape->push_back(static_cast<std::uint8_t>(length >> 8U));
    std::uint8_t sum = aFlag;
    aTape->push_back(aFlag);
    for (const std::uint8_t b : aData) {
        aTape->push_back(b);
        sum ^= b;
    }
    aTape->push_back(sum);
}

void codefile(Bytes* aTape, const std::string& aName, const Bytes& aData, std::uint16_t aStart) {
    Bytes header(17, ' ');
    header[0] = 3;
    for (std::size_t i = 0; i < aName.size() && i < 10; ++i) {
        header[1 + i] = static_cast<std::uint8_t>(aName[i]);
    }
    word(&header, 11, static_cast<std::uint32_t>(aData.size()));
    word(&header, 13, aStart);
    word(&header, 15, 32768);
    tapblock(aTape, 0x00, header);
    tapblock(aTape, 0xFF, aData);
}

Bytes tape(std::mt19937* aRandom, const Bytes& aImage) {
    Bytes tape;
    Bytes code(40000);
    fill(aRandom, code.data(), code.size());
    codefile(&tape, "game", code, 24576);
    codefile(&tape, "source", aImage, 32768);
    Bytes more(60000);
    fill(aRandom, more.data(), more.size());
    codefile(&tape, "levels", more, 32768);
    return tape;
}

Bytes disk(std::mt19937* aRandom, const Bytes& aImage) {
    // 40 tracks, one side; the image from track 1 on, random files after it.
    Bytes disk(KDISK_TRACKS * KTRACK_BYTES, 0);
    fill(aRandom, disk.data() + KTRACK_BYTES, disk.size() - KTRACK_BYTES);
    const auto sectors =
        static_cast<std::uint32_t>((aImage.size() + KSECTOR_BYTES - 1) / KSECTOR_BYTES);
    std::copy(aImage.begin(), aImage.end(), disk.begin() + KTRACK_BYTES);
    Bytes& d = disk;
    const std::string name = "source  ";
    std::copy(name.begin(), name.end(), d.begin());
    d[8] = 'C';
    word(&d, 9, 32768);
    word(&d, 11, static_cast<std::uint32_t>(aImage.size()));
    d[13] = static_cast<std::uint8_t>(sectors);
    d[14] = 0;
    d[15] = 1;
    const std::size_t info = KINFO_SECTOR * KSECTOR_BYTES;
    d[info + 0xE1] = static_cast<std::uint8_t>(sectors % 16);
    d[info + 0xE2] = static_cast<std::uint8_t>(1 + sectors / 16);
    d[info + 0xE3] = 0x19;
    d[info + 0xE4] = 1;
    word(&d, info + 0xE5, 40 * 16 - 16 - sectors);
    d[info + 0xE7] = 0x10;
    return disk;
}

// The image goes to *aAddress in the snapshot's memory.
Bytes snapshot(std::mt19937* aRandom, const Bytes& aImage, std::uint32_t* aAddress) {
    Bytes sna(27 + 49152);
    fill(aRandom, sna.data() + 27, 49152);
    const std::uint32_t address = 0x6000 + (*aRandom)() % 0x4000;
    *aAddress = address;
    std::copy(aImage.begin(), aImage.end(), sna.begin() + 27 + (address - 0x4000));
    sna[24] = 0xFF; // SP 0xff00
    return sna;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        (void)std::fputs("usage: korvel_mkcollection DIR COUNT IMAGE...\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const unsigned long count = std::stoul(argv[2]);
    std::vector<Bytes> images;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 random(1982);
    // Where each snapshot's image lies, as korvel-find's locator ends for it
    // once the title is zipped.
    std::filesystem::create_directories(dir);
    std::ofstream planted(dir / "planted.txt");
    for (unsigned long i = 0; i < count; ++i) {
        char number[24];
        (void)std::snprintf(number, sizeof number, "%05lu", i);
        const Bytes& image = images[i % images.size()];
        const std::filesystem::path title = dir / number;
        std::filesystem::create_directories(title);
        Bytes bytes;
        std::string name;
        switch (i % 3) {
        case 0:
            bytes = tape(&random, image);
            name = "title.tap";
            break;
        case 1:
            bytes = disk(&random, image);
            name = "title.trd";
            break;
        default: {
            std::uint32_t address = 0;
            bytes = snapshot(&random, image, &address);
            name = "title.sna";
            planted << number << ".zip!" << name << "@0x" << std::hex << address << std::dec << '+'
                    << image.size() << '\n';
            break;
        }
        }
        std::ofstream out(title / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
