/*
 * Reads numbers, names and addresses out of text, finds a tape's file by its name, and builds the
 * names of written files. Text that names a file by number has to pass alldigits before
 * filenumber, which takes each character for a digit; 0 then means no such file, as it does from
 * namedfile. The functions share no state: namedfile opens the tape afresh on each call.
 */
#include "tapepick.h"

#include "hexdigits.h"

#include <string>

bool alldigits(std::string_view aText) {
    return !aText.empty() && aText.find_first_not_of("0123456789") == std::string_view::npos;
}

std::uint32_t filenumber(std::string_view aText) {
    std::uint64_t index = 0;
    for (const char digit : aText) {
        index = index * 10 + static_cast<std::uint64_t>(digit - '0');
        // Tested after each digit, so index never passes ten times the limit plus nine, however
        // long the text is.
        if (index > KMAX_TAPE_SIZE) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(index);
}

bool allzeros(std::string_view aText) {
    return aText.find_first_not_of('0') == std::string_view::npos;
}

std::uint32_t namedfile(std::span<const std::uint8_t> aTape, std::string_view aName,
                        std::uint32_t aNot) {
    TTape tape{};
    TTapeFile file{};
    if (tapeopen(&tape, aTape.data(), static_cast<std::uint32_t>(aTape.size())) != KTAPE_FILE) {
        return 0;
    }
    while (tapenext(&tape, &file) == KTAPE_FILE) {
        if (file.iHasHeader && file.iIndex != aNot && tapenamematches(&file.iHeader, aName)) {
            return file.iIndex;
        }
    }
    return 0;
}

std::string safename(std::string_view aPrefix, const TTapeFile& aFile) {
    const auto clean = [](std::string_view aText) {
        std::string out;
        for (const char c : aText) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_';
            out += keep ? c : '_';
        }
        return out;
    };
    std::string out = aPrefix.empty() ? "" : clean(aPrefix) + "-";
    out += std::to_string(aFile.iIndex);
    if (aFile.iHasHeader) {
        const std::string_view name(reinterpret_cast<const char*>(aFile.iHeader.iName),
                                    KHEADER_NAME_SIZE);
        // For a name all of spaces, npos + 1 wraps to 0, so trimmed is empty and only the number
        // remains. File 3 named "a/b  " with prefix "my tape" gives "my_tape-3-a_b.zeb".
        const std::string_view trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
        if (!trimmed.empty()) {
            out += "-" + clean(trimmed);
        }
    }
    return out + ".zeb";
}

std::string_view stem(std::string_view aPath) {
    const std::size_t slash = aPath.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? aPath : aPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".tap" stays whole, while "b.c.tzx" gives "b.c".
    return dot == 0 || dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool parseaddress(std::string_view aText, std::uint16_t* aAddress) {
    unsigned base = 10;
    if (aText.starts_with("0x") || aText.starts_with("0X")) {
        aText.remove_prefix(2);
        base = 16;
    } else if (aText.starts_with("#")) {
        aText.remove_prefix(1);
        base = 16;
    }
    std::uint32_t value = 0;
    for (const char c : aText) {
        const int digit = hexvalue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return false;
        }
        value = value * base + static_cast<std::uint32_t>(digit);
        if (value > 0xFFFF) {
            return false;
        }
    }
    *aAddress = static_cast<std::uint16_t>(value);
    // A bare "0x" or "#" fails here, after 0 was stored; the earlier failures leave *aAddress as
    // it was.
    return !aText.empty();
}
